// An object the master names for the value printer, holding a pointer to
// one of its own functions.

string query_name() { return "named"; }

function query_pointer() { return (: query_name :); }
