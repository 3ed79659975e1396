// An error whose trace shows objects in the arguments and locals of two
// frames; printing each asks the failing object_name apply.

int divide(object *obs, object ob, int zero) {
    return 1 / zero;
}

void create() {
    object *all = allocate(5, this_object());
    object me = this_object();
    divide(all, me, 0);
}
