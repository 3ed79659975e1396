// A living actor: it takes commands, records what it is told, and runs a
// function with itself as the command giver (through its own verb "do").
// Made with a daemon object, it asks the daemon for actions in its create.

string name = "actor";
string *heard = ({ });
function todo;
mixed result;

void create(mixed daemon) {
    enable_commands();
    add_action("cmd_do", "do");
    if (objectp(daemon))
        daemon->offer();
}

void set_name(string n) { name = n; }
string query_name() { return name; }
int id(string s) { return s == name; }

void catch_tell(string s) { heard += ({ s }); }
void receive_message(mixed cls, mixed msg) { heard += ({ cls + ":" + msg }); }
string *query_heard() { return heard; }
void clear_heard() { heard = ({ }); }

void move(mixed dest) { move_object(dest); }
int do_command(string s) { return command(s); }
int run_command(string s) { return command(s); } // as the test world's things have it
int destruct_then(object ob, string cmd) {
    destruct(ob);
    return command(cmd);
}
mixed *query_commands() { return commands(); }
void go_living(int on) {
    if (on)
        enable_commands();
    else
        disable_commands();
}

int cmd_do(string arg) {
    result = evaluate(todo);
    return 1;
}

// Runs f (with this object as the command giver); its result.
mixed run(function f) {
    todo = f;
    result = 0;
    command("do");
    todo = 0;
    return result;
}
