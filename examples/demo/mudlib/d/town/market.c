// The market north of the square: apples on a stall, a basket fixed to it
// that the players can put things in, and a wooden chest with a coin.
inherit ROOM;

object thing(string file, string name, string adjective, string short_desc) {
    object ob = clone_object(file);
    ob->set_name(name);
    ob->set_adjectives(({ adjective }));
    ob->set_short(short_desc);
    ob->move(this_object());
    return ob;
}

// The newest thing lies first: "get apple" finds a red one.
void create() {
    object chest, coin;
    set_short("Market");
    set_long("Stalls of fruit and cloth crowd the street. The square lies to the south.\n");
    add_exit("south", TOWN "square");
    chest = thing(CONTAINER, "chest", "wooden", "a wooden chest");
    chest->set_fixed(1);
    coin = clone_object(OBJECT);
    coin->set_name("coin");
    coin->set_adjectives(({ "copper" }));
    coin->set_short("a copper coin");
    coin->move(chest);
    thing(CONTAINER, "basket", "wicker", "a wicker basket")->set_fixed(1);
    thing(OBJECT, "apple", "green", "a green apple");
    thing(OBJECT, "apple", "red", "a red apple");
    thing(OBJECT, "apple", "red", "a red apple");
}
