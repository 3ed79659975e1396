// The commands of a body that handles things: get (also from a container),
// drop, put into a container and give to someone. The words after the verb
// are read with parse_command against the things here or carried, so
// "get red apple", "get 2 apples", "get all", "drop second apple",
// "put apple in basket" and "give lantern to bob" all work.

void add_hand_actions() {
    add_action("get", ({ "get", "take" }));
    add_action("drop", "drop");
    add_action("put", "put");
    add_action("give", "give");
}

// What the number of a "%i" asks for: all of them (0: "all" or a plural),
// the first n, or (an ordinal, -n) only the n-th.
object *chosen(mixed *found) {
    int n = found[0];
    object *obs = ({ });
    foreach (mixed ob in found[1..])
        if (objectp(ob))
            obs += ({ ob });
    if (n == 0)
        return obs;
    if (n < 0)
        return -n <= sizeof(obs) ? ({ obs[-n - 1] }) : ({ });
    return n < sizeof(obs) ? obs[0..n - 1] : obs;
}

// Everything in the room but this body, and what it carries.
object *here() { return all_inventory(environment()) - ({ this_object() }); }
object *carried() { return all_inventory(this_object()); }

string the(object ob) { return ob->query_short(); }

void take(object *obs, object from) {
    string where = from ? " from " + the(from) : "";
    foreach (object ob in obs) {
        if (living(ob)) {
            write("You cannot take " + the(ob) + ".\n");
        } else if (ob->query_fixed()) {
            write(capitalize(the(ob)) + " stays where it is.\n");
        } else {
            ob->move(this_object());
            write("You take " + the(ob) + where + ".\n");
            say(this_object()->query_name() + " takes " + the(ob) + where + ".\n");
        }
    }
}

int get(string arg) {
    string what;
    object from;
    mixed *found;
    if (!arg) {
        notify_fail("Get what?\n");
        return 0;
    }
    if (parse_command(arg, here() + carried(), "%s 'from' %o", what, from)) {
        if (!from->query_container() ||
            !parse_command(what, all_inventory(from), "%i", found) || !sizeof(chosen(found))) {
            notify_fail("There is no " + what + " in " + the(from) + ".\n");
            return 0;
        }
        take(chosen(found), from);
        return 1;
    }
    if (!parse_command(arg, here(), "%i", found) || !sizeof(chosen(found))) {
        notify_fail("There is no " + arg + " here.\n");
        return 0;
    }
    take(chosen(found), 0);
    return 1;
}

int drop(string arg) {
    mixed *found;
    if (!arg || !parse_command(arg, carried(), "%i", found) || !sizeof(chosen(found))) {
        notify_fail("You carry no such thing.\n");
        return 0;
    }
    foreach (object ob in chosen(found)) {
        ob->move(environment());
        write("You drop " + the(ob) + ".\n");
        say(this_object()->query_name() + " drops " + the(ob) + ".\n");
    }
    return 1;
}

int put(string arg) {
    string what;
    object into;
    mixed *found;
    if (!arg || !parse_command(arg, carried() + here(), "%s 'in' / 'into' %o", what, into)) {
        notify_fail("Put what in what?\n");
        return 0;
    }
    if (!into->query_container()) {
        notify_fail("You cannot put anything in " + the(into) + ".\n");
        return 0;
    }
    if (!parse_command(what, carried() - ({ into }), "%i", found) || !sizeof(chosen(found))) {
        notify_fail("You carry no " + what + ".\n");
        return 0;
    }
    foreach (object ob in chosen(found)) {
        ob->move(into);
        write("You put " + the(ob) + " in " + the(into) + ".\n");
        say(this_object()->query_name() + " puts " + the(ob) + " in " + the(into) + ".\n");
    }
    return 1;
}

// The receiver is someone here, or anyone found by their living name who
// then must be here too.
int give(string arg) {
    string what;
    mixed to;
    mixed *found;
    if (!arg || !parse_command(arg, here(), "%s 'to' %l", what, to)) {
        notify_fail("Give what to whom?\n");
        return 0;
    }
    if (arrayp(to)) {
        object *who = chosen(to);
        if (!sizeof(who)) {
            notify_fail("Give what to whom?\n");
            return 0;
        }
        to = who[0];
    }
    if (environment(to) != environment()) {
        notify_fail(to->query_name() + " is not here.\n");
        return 0;
    }
    if (!parse_command(what, carried(), "%i", found) || !sizeof(chosen(found))) {
        notify_fail("You carry no " + what + ".\n");
        return 0;
    }
    foreach (object ob in chosen(found)) {
        ob->move(to);
        write("You give " + the(ob) + " to " + to->query_name() + ".\n");
        tell_object(to, this_object()->query_name() + " gives you " + the(ob) + ".\n");
    }
    return 1;
}
