// The base of the things lying about: they answer to their name, and
// whoever stands beside one can get it, and whoever carries it can drop it.

#pragma save_binary

string name = "thing";
string short_desc = "a thing";
string long_desc = "Nothing special.\n";

void set_name(string n) { name = n; }
void set_short(string s) { short_desc = s; }
void set_long(string s) { long_desc = s; }
string query_name() { return name; }
string query_short() { return short_desc; }
string query_long() { return long_desc; }
int id(string s) { return s == name; }

void move(mixed dest) { move_object(dest); }

// What a player's save file keeps of a thing they carry, and how it comes
// back at their next login.
mixed *query_saved() { return ({ name, short_desc, long_desc }); }
void restore_saved(mixed *state) {
    name = state[0];
    short_desc = state[1];
    long_desc = state[2];
}

// Offered to every living object that meets this one, beside it or
// carrying it.
void init() {
    add_action("get", ({ "get", "take" }));
    add_action("drop", "drop");
}

int get(string arg) {
    object me = this_player();
    if (!arg) {
        notify_fail("Get what?\n");
        return 0;
    }
    if (!id(arg))
        return 0; // perhaps another thing here answers to it
    if (environment() == me) {
        notify_fail("You already carry " + short_desc + ".\n");
        return 0;
    }
    move_object(me);
    write("You take " + short_desc + ".\n");
    say(me->query_name() + " takes " + short_desc + ".\n");
    return 1;
}

int drop(string arg) {
    object me = this_player();
    if (!arg || !id(arg) || environment() != me) {
        notify_fail("You carry no such thing.\n");
        return 0;
    }
    move_object(environment(me));
    write("You drop " + short_desc + ".\n");
    say(me->query_name() + " drops " + short_desc + ".\n");
    return 1;
}
