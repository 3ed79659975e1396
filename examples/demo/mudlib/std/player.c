// A player's body: it takes the player's commands, and every text it is
// told goes to the player's connection.
inherit LIVING;

void setup(string n) {
    set_name(n);
    set_living_name(n);
    enable_commands();
    add_action("look", ({ "look", "l" }));
    add_action("speak", "say");
    add_action("speak", "'", 2);
    add_action("inventory", ({ "inventory", "i" }));
    add_action("who", "who");
    add_action("quit", "quit");
}


void catch_tell(string text) { receive(text); }

int look(string arg) {
    object env = environment();
    if (!env) {
        write("You are nowhere.\n");
        return 1;
    }
    write(env->look_text(this_object()));
    return 1;
}

void arrived() { look(0); }

int speak(string arg) {
    if (!arg || arg == "") {
        notify_fail("Say what?\n");
        return 0;
    }
    write("You say: " + arg + "\n");
    say(query_name() + " says: " + arg + "\n");
    return 1;
}

int inventory(string arg) {
    object ob = first_inventory(this_object());
    if (!ob) {
        write("You carry nothing.\n");
        return 1;
    }
    write("You carry:\n");
    foreach (ob in all_inventory(this_object()))
        write("  " + ob->query_short() + "\n");
    return 1;
}

int who(string arg) {
    object *all = users();
    write(sizeof(all) == 1 ? "You are alone in the town.\n" : "In the town:\n");
    if (sizeof(all) > 1)
        foreach (object ob in all)
            write("  " + ob->query_name() + "\n");
    return 1;
}

int quit(string arg) {
    write("Goodbye.\n");
    say(query_name() + " leaves the game.\n");
    destruct(this_object());
    return 1;
}

// A newcomer's first step (the login calls it): the name, the square, a
// look around.
void enter(string n) {
    setup(n);
    move_object(TOWN "square");
    say(query_name() + " enters the town.\n");
    look(0);
}

// A player whose connection is lost leaves the town.
void net_dead() {
    say(query_name() + " is gone.\n");
    destruct(this_object());
}
