// The same kind of function, the argument types not kept.
#pragma no_save_types

void f(int a, string b) { }
