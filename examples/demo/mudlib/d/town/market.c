// The market north of the square.
inherit ROOM;

#define APPLES 3

void create() {
    set_short("Market");
    set_long("Stalls of fruit and cloth crowd the street. The square lies to the south.\n");
    add_exit("south", TOWN "square");
    for (int i = 0; i < APPLES; i++) {
        object apple = clone_object(OBJECT);
        apple->set_name("apple");
        apple->set_short("a red apple");
        apple->move(this_object());
    }
}
