// A shared record of events, in the order they happened.

string *entries = ({ });

void add(string s) { entries += ({ s }); }
string *query() { return entries; }
void clear() { entries = ({ }); }
