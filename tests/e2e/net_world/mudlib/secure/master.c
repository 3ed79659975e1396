// Master of the network test world. Each port kind gets its own kind of
// user object; a player can switch how the next connect behaves, to try
// the driver's handling of bad answers.

string connect_mode = "normal";
object keeper;        // a connected object, for the "taken" mode
int master_net_dead;  // net_dead calls in the master
int allow_exec = 1;
int allow_trace = 1;

void set_connect_mode(string mode) { connect_mode = mode; }
void set_keeper(object ob) { keeper = ob; }
void set_allow_exec(int on) { allow_exec = on; }
void set_allow_trace(int on) { allow_trace = on; }
int query_net_dead() { return master_net_dead; }

mixed connect(int port) {
    string mode = connect_mode;
    int zero;
    connect_mode = "normal";
    switch (mode) {
    case "error":
        return 1 / zero;
    case "zero":
        return 0;
    case "master":
        return this_object();
    case "taken":
        return keeper;
    }
    switch (port) {
    case MUD_PORT:
        return clone_object("/obj/peer");
    case ASCII_PORT:
        return clone_object("/obj/line_user");
    case BINARY_PORT:
        return clone_object("/obj/binary_user");
    }
    return clone_object("/obj/login");
}

void net_dead() { master_net_dead++; }

string *epilog(int eflag) { return ({ "/obj/console" }); }
void preload(string file) { load_object(file); }

string privs_file(string name) { return "test"; }
int valid_object(object ob) { return 1; }
int valid_read(string path, object ob, string fun) { return 1; }
int valid_write(string path, object ob, string fun) { return 1; }
int valid_hide(object ob) { return 1; }
int valid_exec(object to, object from) { return allow_exec; }
int valid_snoop(object snooper, object victim) { return 1; }
int valid_trace(object caller, object user) { return allow_trace; }

string error_handler(mapping err, int caught) {
    if (caught)
        return 0;
    return "Error: " + err["error"];
}
