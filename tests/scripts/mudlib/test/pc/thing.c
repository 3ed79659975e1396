// A thing for the parse_command area: it declares the words it is given
// (0 for a list it does not give), counts the questions it is asked, and on
// request misbehaves while it is asked for its nouns.

string name;
mixed nouns, plurals, adjectives;
int asked;
string trick;  // "error", "destruct", "destruct other", "nested" or 0
mixed victim;  // the other object of the trick (for "nested" two: a
               // well-behaved one and one whose nouns raise an error)
mixed nested;  // what a nested parse_command gave: ({ result, value })

void setup(string n, mixed ns, mixed ps, mixed as) {
    name = n;
    nouns = ns;
    plurals = ps;
    adjectives = as;
}

string query_name() { return name; }
int query_asked() { return asked; }
mixed query_nested() { return nested; }

void set_trick(string t, mixed v) {
    trick = t;
    victim = v;
}

void move(object dest) { move_object(dest); }

// A living thing, and with a name a living name too.
void make_living(string living_name) {
    enable_commands();
    if (living_name)
        set_living_name(living_name);
}

// enable_commands made it the command giver; this lets go again.
void stop_living() { disable_commands(); }

mixed parse_command_plural_id_list() {
    asked++;
    return plurals;
}

mixed parse_command_id_list() {
    mixed found = "-";
    asked++;
    switch (trick) {
    case "error":
        error("no nouns today\n");
    case "destruct":
        destruct(this_object());
        break;
    case "destruct other":
        destruct(victim);
        break;
    case "nested":
        // A parse of its own inside the outer one, and one that fails with
        // an error inside a catch.
        nested = ({ parse_command("take " + victim[0]->query_name(), ({ victim[0] }), "'take' %o",
                                  found),
                    found });
        nested += ({ catch(parse_command("take it", ({ victim[1] }), "'take' %o", found)) });
        break;
    }
    return nouns;
}

mixed parse_command_adjective_id_list() {
    asked++;
    return adjectives;
}
