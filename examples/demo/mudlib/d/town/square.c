// The town square, where everyone arrives.
inherit ROOM;

void create() {
    object lantern;
    set_short("Town square");
    set_long("The cobbled square at the heart of the town. A clock tower rises\n"
             "over the fountain in the middle.\n");
    add_exit("north", TOWN "market");
    add_exit("east", TOWN "tower");
    lantern = clone_object(OBJECT);
    lantern->set_name("lantern");
    lantern->set_short("a brass lantern");
    lantern->move(this_object());
    clone_object(TOWN "cat")->move(this_object());
}
