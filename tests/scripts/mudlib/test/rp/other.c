// A program inherited before base, so that base's variables do not start
// at the first one.

int x = 7;

int query_x() { return x; }
string who() { return "other"; }
