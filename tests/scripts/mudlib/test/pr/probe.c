// Called by the program tests: what a called function sees of its call.

string my_origin() { return origin(); }
string local_origin() { return my_origin(); }
mixed *stack(int what) { return call_stack(what); }
function make_pointer() { return (: $1 + 1 :); }
