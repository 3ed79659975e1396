// A thing that holds other things: players put things in and take them
// out again (the hands of their bodies do that), and whoever carries it or
// stands beside it can look inside. A fixed one (a basket on a stall)
// stays where it is.
#pragma save_binary
inherit OBJECT;

int fixed;

void set_fixed(int f) { fixed = f; }
int query_fixed() { return fixed; }
int query_container() { return 1; }

// Whether me can reach into this container: carried, or lying beside it.
int within_reach(object me) {
    return environment() == me || environment() == environment(me);
}

void init() {
    add_action("look_in", "look");
}

// "look in <container>": what is inside, first to last.
int look_in(string arg) {
    string *shorts = ({ });
    if (!arg || arg[0..2] != "in " || !id(arg[3..]) || !within_reach(this_player()))
        return 0;
    for (object ob = first_inventory(this_object()); ob; ob = next_inventory(ob))
        shorts += ({ ob->query_short() });
    write(sizeof(shorts) ? "The " + query_name() + " holds:\n" + list_shorts(shorts)
                         : "The " + query_name() + " is empty.\n");
    return 1;
}
