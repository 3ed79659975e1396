// One variable, for the memory estimates.

mixed v;

void set(mixed x) { v = x; }
