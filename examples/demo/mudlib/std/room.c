// The base of every room: a short and a long description.

string short_desc = "A room";
string long_desc = "An empty room.\n";

void set_short(string s) { short_desc = s; }
void set_long(string s) { long_desc = s; }
string query_short() { return short_desc; }
string query_long() { return long_desc; }
