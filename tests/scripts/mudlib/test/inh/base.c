// The bottom of a chain of three: it records the order in which the
// variable initialisers of the chain run.

string trail = "";

int note(string who) {
    trail += who + ";";
    return 1;
}

int base_mark = note("base");

string query_trail() { return trail; }
string who() { return "base"; }
string base_only() { return "from base"; }
protected string guarded() { return "protected"; }
