// The foot of the clock tower, east of the square, where a hidden mouse
// lives.
inherit ROOM;

void create() {
    set_short("Clock tower");
    set_long("A narrow stair winds up into the clock tower. The gears tick\n"
             "overhead. The square lies to the west.\n");
    add_exit("west", TOWN "square");
    clone_object(TOWN "mouse")->move(this_object());
}
