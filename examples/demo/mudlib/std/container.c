// A thing that holds other things: whoever stands beside it or carries it
// can look inside, put what they carry in and take things out.
#pragma save_binary
inherit OBJECT;

// The text of s before and after the first " <word> ", or 0 when there is
// none (the world has no string splitting of its own yet).
string *split_at(string s, string word) {
    string sep = " " + word + " ";
    int n = sizeof(sep);
    for (int i = 1; i + n < sizeof(s); i++)
        if (s[i..i + n - 1] == sep)
            return ({ s[0..i - 1], s[i + n..] });
    return 0;
}

// Whether me can reach into this container: carried, or lying beside it.
int within_reach(object me) {
    return environment() == me || environment() == environment(me);
}

void init() {
    ::init();
    add_action("look_in", "look");
    add_action("put", "put");
    add_action("get_from", ({ "get", "take" }));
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

// "put <thing> in <container>"
int put(string arg) {
    object me = this_player(), ob;
    string *parts = arg ? split_at(arg, "in") : 0;
    if (!parts || !id(parts[1]) || !within_reach(me))
        return 0;
    ob = present(parts[0], me);
    if (!ob || ob == this_object()) {
        notify_fail("You carry no such thing.\n");
        return 0;
    }
    ob->move(this_object());
    write("You put " + ob->query_short() + " in " + query_short() + ".\n");
    say(me->query_name() + " puts " + ob->query_short() + " in " + query_short() + ".\n");
    return 1;
}

// "get <thing> from <container>"
int get_from(string arg) {
    object me = this_player(), ob;
    string *parts = arg ? split_at(arg, "from") : 0;
    if (!parts || !id(parts[1]) || !within_reach(me))
        return 0;
    ob = present(parts[0], this_object());
    if (!ob) {
        notify_fail("The " + query_name() + " holds no such thing.\n");
        return 0;
    }
    ob->move(me);
    write("You take " + ob->query_short() + " from " + query_short() + ".\n");
    say(me->query_name() + " takes " + ob->query_short() + " from " + query_short() + ".\n");
    return 1;
}
