// A room whose loading destructs the object that caused it.

void create() {
    if (previous_object())
        destruct(previous_object());
}
