// A thing that holds other things: players put things in and take them
// out again. A fixed one (a basket on a stall) stays where it is.
inherit OBJECT;

int fixed;

void set_fixed(int f) { fixed = f; }
int query_fixed() { return fixed; }
int query_container() { return 1; }
