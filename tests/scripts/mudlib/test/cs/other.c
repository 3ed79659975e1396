// A second program with a who() of its own.

string who() { return "other"; }
