// A configurable object of the test world: a name that id() accepts (with a
// second id "thing"), an optional living status, a record of what it is told
// and of the init calls it gets, and a behaviour when its container goes.

string name;
string *heard = ({ });
object log;
string on_container_gone = "stay";
object victim; // for "destruct other"

void create(string n, int live) {
    name = n;
    if (live)
        enable_commands();
}

int id(string s) { return s == name || s == "thing"; }
string query_name() { return name; }
void set_log(object l) { log = l; }

void note(string s) {
    if (log)
        log->add(s);
}

void init() {
    object tp = this_player();
    note(name + " init, this_player " + (tp ? tp->query_name() : "none"));
}

int fragile; // destructs itself when told something

void set_fragile() { fragile = 1; }

void catch_tell(string s) {
    heard += ({ s });
    if (fragile)
        destruct(this_object());
}
void receive_message(mixed cls, mixed msg) { heard += ({ cls + ":" + msg }); }
string *query_heard() { return heard; }
void clear_heard() { heard = ({ }); }

void move(mixed dest) { move_object(dest); }
void go_living(int on) {
    if (on)
        enable_commands();
    else
        disable_commands();
}

// "stay", "leave" (to the destination given), "self" (destruct itself),
// "other" (destruct the victim), "error".
void set_on_container_gone(string how, object other) {
    on_container_gone = how;
    victim = other;
}

int zero;
int no_way_out() { return 1 / zero; }

void move_or_destruct(object dest) {
    note(name + " move_or_destruct");
    switch (on_container_gone) {
    case "leave":
        if (dest)
            move_object(dest);
        break;
    case "self":
        destruct(this_object());
        break;
    case "other":
        destruct(victim);
        break;
    case "error":
        no_way_out();
    }
}

void speak(string s) { say(s); }
void speak_but(string s, mixed avoid) { say(s, avoid); }

void run_living_name(string n) { set_living_name(n); }
int run_command(string s) { return command(s); }

function make_function() { return (: query_name :); }
object run_present(string s) { return present(s); }
object run_present_object(object ob) { return present(ob); }
