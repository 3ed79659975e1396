// The base of everything that walks about and takes commands: players and
// the creatures of the world.

#pragma save_binary

string name = "someone";

void set_name(string n) { name = n; }
string query_name() { return name; }
string query_short() { return name; }
int id(string s) { return s == name; }

// The words parse_command matches: the name as it is written and in lower
// case, as players type it.
string *parse_command_id_list() { return ({ lower_case(name), name }); }

// Called by a room's exit: leaves through dir for the room dest, with the
// messages that the others in both rooms see.
void move_living(mixed dest, string dir) {
    say(name + " leaves " + dir + ".\n");
    move_object(dest);
    say(name + " arrives.\n");
    this_object()->arrived();
}

void arrived() {}
