// The demo world's master object: which files preload, the privileges of
// each object, and a simple permission policy.

// ---- Start-up ----

string *epilog(int eflag) {
    return ({ TOWN "square", TOWN "clock" });
}

void preload(string file) {
    load_object(file);
}

// ---- Connections ----

// Every newcomer talks to a login object first.
object connect(int port) {
    return clone_object("/secure/login");
}

// Only the login hands a connection over (to the player body it made).
int valid_exec(object to, object from) {
    return file_name(from)[0..13] == "/secure/login#";
}

// Nobody watches anybody in this town.
int valid_snoop(object snooper, object victim) { return 0; }

// Nor traces their calls or reads another object's variables.
int valid_trace(object caller, object user) { return 0; }
int valid_debug_info(object caller, object ob) { return 0; }

// ---- Objects ----

// Privileges: "system" for the master's own directory, else the top
// directory of the file ("d", "std", ...).
string privs_file(string name) {
    if (name[0..7] == "/secure/")
        return "system";
    if (name[0..2] == "/d/")
        return "domain";
    return "std";
}

int valid_object(object ob) {
    return 1;
}

// Virtual objects: none in this world yet.
object compile_object(string path, int clone, mixed *args) {
    return 0;
}

// ---- The words of parse_command that every thing shares ----

string *parse_command_id_list() { return ({ "thing" }); }
string *parse_command_plural_id_list() { return ({ "things" }); }
string *parse_command_adjective_id_list() { return ({ "the", "a", "an" }); }
string *parse_command_prepos_list() { return ({ "in", "into", "on", "to", "from", "at" }); }
string parse_command_all_word() { return "all"; }

// ---- Files: everyone may read, only /data and /log are written ----

int valid_read(string path, object ob, string fun) {
    return 1;
}

int valid_write(string path, object ob, string fun) {
    return path[0..5] == "/data/" || path[0..4] == "/log/";
}

// ---- Other permissions ----

// The system's objects see hidden objects; the tower mouse may hide (and so
// sees them too).
int valid_hide(object ob) {
    return query_privs(ob) == "system" || file_name(ob)[0..13] == "/d/town/mouse#";
}
int valid_override(string file, string name, string main_file) { return file[0..7] == "/secure/"; }
int valid_shadow(object ob) { return 1; }
int valid_bind(object binder, object old_owner, object new_owner) { return 1; }
int valid_link(string from, string to) { return 0; }
// The standard library is compiled once and its saved programs reused at
// later boots (see "#pragma save_binary" in /std); nothing else is saved.
int valid_save_binary(string file) { return file[0..4] == "/std/"; }
int valid_socket(object caller, string op, mixed *info) { return 0; }
int valid_compile_to_c() { return 0; }

// ---- Errors ----

// Uncaught errors are logged with the object they happened in.
string error_handler(mapping err, int caught) {
    if (caught)
        return 0;
    if (err["object"])
        return "Error in " + file_name(err["object"]) + ": " + err["error"];
    return "Error: " + err["error"];
}

void crash(string message, object giver, object current) {
    write("The demo world crashed: " + message + "\n");
}
