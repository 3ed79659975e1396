// The base of every room: a description, exits that are command verbs of
// whoever stands in the room, and what a look at the room shows.

#pragma save_binary

string short_desc = "A room";
string long_desc = "An empty room.\n";
string *exit_dirs = ({ });
string *exit_dests = ({ });

void set_short(string s) { short_desc = s; }
void set_long(string s) { long_desc = s; }
string query_short() { return short_desc; }
string query_long() { return long_desc; }

// An exit: the direction is the verb that leads to the room dest.
void add_exit(string dir, string dest) {
    exit_dirs += ({ dir });
    exit_dests += ({ dest });
}
string *query_exit_dirs() { return exit_dirs; }

// Every living object that arrives gets the exits as its verbs.
void init() {
    if (sizeof(exit_dirs))
        add_action("use_exit", exit_dirs);
}

int use_exit(string arg) {
    string dir = query_verb();
    for (int i = 0; i < sizeof(exit_dirs); i++)
        if (exit_dirs[i] == dir) {
            this_player()->move_living(exit_dests[i], dir);
            return 1;
        }
    return 0;
}

string exits_text() {
    string s = "";
    foreach (string dir in exit_dirs)
        s += (s == "" ? "" : ", ") + dir;
    return s == "" ? "There are no obvious exits.\n"
                   : "Obvious exits: %^GREEN%^" + s + "%^RESET%^.\n";
}

// What viewer sees: the description, the exits, and who and what is here.
// The text carries colour tokens; the viewer's terminal gives their codes.
string look_text(object viewer) {
    string *shorts = ({ });
    foreach (object ob in all_inventory(this_object()))
        if (ob != viewer && ob->query_short())
            shorts += ({ ob->query_short() });
    return "%^BOLD%^" + short_desc + "%^RESET%^\n" + long_desc + exits_text() +
           list_shorts(shorts);
}
