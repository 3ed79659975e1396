// The bottom of the inheritance used by the program tests.

string a_only() { return "a"; }
