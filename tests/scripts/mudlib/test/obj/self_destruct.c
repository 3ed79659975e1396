// A clone of this file destructs itself in its create.

void create() {
    if (clonep())
        destruct(this_object());
}
