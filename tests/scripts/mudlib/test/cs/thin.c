// An object that gives up its own program for the one it inherits.

inherit "/test/cs/answer";

string who() { return "thin"; }
void replace() { replace_program("/test/cs/answer"); }
