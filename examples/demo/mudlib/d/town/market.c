// The market north of the square, with a chest by one of the stalls.
inherit ROOM;

#define APPLES 3

void create() {
    object chest, coin;
    set_short("Market");
    set_long("Stalls of fruit and cloth crowd the street. The square lies to the south.\n");
    add_exit("south", TOWN "square");
    for (int i = 0; i < APPLES; i++) {
        object apple = clone_object(OBJECT);
        apple->set_name("apple");
        apple->set_short("a red apple");
        apple->move(this_object());
    }
    chest = clone_object(CONTAINER);
    chest->set_name("chest");
    chest->set_short("a wooden chest");
    chest->move(this_object());
    coin = clone_object(OBJECT);
    coin->set_name("coin");
    coin->set_short("a copper coin");
    coin->move(chest);
}
