// An object holding a pointer to one of its own functions.

inherit "/test/rp/base";

function keep;

void hold() { keep = (: who :); }
void replace(string name) { replace_program(name); }
