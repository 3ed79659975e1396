// The town square, where everyone arrives.
inherit ROOM;

void create() {
    set_short("Town square");
    set_long("The cobbled square at the heart of the town. A clock tower rises\n"
             "over the fountain in the middle.\n");
}
