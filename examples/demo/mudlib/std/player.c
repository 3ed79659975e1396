// A player's body: it takes the player's commands, and every text it is
// told goes to the player's connection.
inherit LIVING;
inherit HANDS;

#define SAVE_DIR "/data/players/"
#define SCREEN_WIDTH 76

// Kept in the player's save file between visits.
string last_room;   // where the player was when they left
mixed *carried;     // ({ file, its saved state }) of each thing they carried
int visits;
string password;    // the crypt hash of the player's password (the login checks it)
int colour_on;      // the player's terminal shows colours

void setup(string n) {
    set_name(n);
    set_living_name(n);
    enable_commands();
    add_action("look", ({ "look", "l" }));
    add_action("speak", "say");
    add_action("speak", "'", 2);
    add_action("inventory", ({ "inventory", "i" }));
    add_action("who", "who");
    add_action("colour", ({ "colour", "color" }));
    add_action("quit", "quit");
    add_hand_actions();
}


void catch_tell(string text) { receive(text); }

// The codes of the colour tokens in texts: an ANSI terminal's, or none.
mapping colour_codes() {
    return colour_on ? ([ "BOLD": "\e[1m", "GREEN": "\e[32m", "RESET": "\e[0m" ])
                     : ([ "BOLD": "", "GREEN": "", "RESET": "" ]);
}

int look(string arg) {
    object env = environment();
    if (!env) {
        write("You are nowhere.\n");
        return 1;
    }
    write(terminal_colour(env->look_text(this_object()), colour_codes(), SCREEN_WIDTH));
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
    string *shorts = ({ });
    foreach (object ob in all_inventory(this_object()))
        shorts += ({ ob->query_short() });
    write(sizeof(shorts) ? "You carry:\n" + list_shorts(shorts) : "You carry nothing.\n");
    return 1;
}

int colour(string arg) {
    colour_on = !colour_on;
    write("Colour is " + (colour_on ? "on" : "off") + ".\n");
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

// The save file of a player's name.
string save_file(string n) { return SAVE_DIR + lower_case(n); }

// Writes where the player is and what they carry; the things carried leave
// with the player and come back at the next login.
int save_me() {
    object env = environment();
    last_room = env ? file_name(env) : 0;
    carried = ({});
    foreach (object ob in all_inventory(this_object())) {
        string file = file_name(ob);
        int clone_mark = strsrch(file, "#");
        carried += ({ ({ clone_mark < 0 ? file : file[0..clone_mark - 1], ob->query_saved() }) });
    }
    return save_object(save_file(query_name()));
}

void leave_world() {
    if (!save_me())
        write("Your progress could not be saved.\n");
    foreach (object ob in all_inventory(this_object()))
        destruct(ob);
    destruct(this_object());
}

int quit(string arg) {
    write("Goodbye.\n");
    say(query_name() + " leaves the game.\n");
    leave_world();
    return 1;
}

// The login's hand-over: restores a returning player where they left, or
// puts a newcomer in the square, and looks around. A new password hash
// (a newcomer's, or a player's saved before passwords) is saved at once.
void enter(string n, string new_password) {
    int known = restore_object(save_file(n));
    setup(n);
    visits++;
    if (!known || !last_room || catch(move_object(last_room)))
        move_object(TOWN "square");
    if (known && carried)
        foreach (mixed *thing in carried)
            catch {
                object ob = clone_object(thing[0]);
                ob->restore_saved(thing[1]);
                ob->move(this_object());
            };
    say(query_name() + " enters the town.\n");
    if (known)
        write("Welcome back, " + query_name() + ". This is visit " + visits + ".\n");
    look(0);
    if (new_password) {
        password = new_password;
        if (!save_me())
            write("Your password could not be kept; it holds for this visit only.\n");
    }
}

// A player whose connection is lost leaves the town and is saved.
void net_dead() {
    say(query_name() + " is gone.\n");
    leave_world();
}
