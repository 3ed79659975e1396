// A shadow that replaces its program: afterwards it shadows nothing.

inherit "/test/rp/base";

object start(object victim) { return shadow(victim, 1); }
void replace(string name) { replace_program(name); }
string who() { return "shade"; }
