// The base of the things lying about: they answer to their name and their
// adjectives, both in present() and in the commands that the players'
// bodies read with parse_command (get, drop, put, give).

#pragma save_binary

string name = "thing";
string *adjectives = ({ });
string short_desc = "a thing";
string long_desc = "Nothing special.\n";

void set_name(string n) { name = n; }
void set_adjectives(string *a) { adjectives = a; }
void set_short(string s) { short_desc = s; }
void set_long(string s) { long_desc = s; }
string query_name() { return name; }
string query_short() { return short_desc; }
string query_long() { return long_desc; }
int id(string s) { return s == name; }

// A thing that stays where it is (nobody carries it away); a thing that
// holds others.
int query_fixed() { return 0; }
int query_container() { return 0; }

// The words parse_command matches: the name is the noun (its plural is
// made by the driver), the adjectives may stand before it.
string *parse_command_id_list() { return ({ name }); }
string *parse_command_adjective_id_list() { return adjectives; }

void move(mixed dest) { move_object(dest); }

// What a player's save file keeps of a thing they carry, and how it comes
// back at their next login.
mixed *query_saved() { return ({ name, short_desc, long_desc, adjectives }); }
void restore_saved(mixed *state) {
    name = state[0];
    short_desc = state[1];
    long_desc = state[2];
    if (sizeof(state) > 3)
        adjectives = state[3];
}
