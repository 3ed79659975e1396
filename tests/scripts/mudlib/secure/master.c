// Master object of the script-test world: a complete policy that records
// what the driver asked of it, so that the tests can look.

int compile_object_calls;
int making_twice;
string *flags = ({ });
string *errors = ({ });       // uncaught errors, in order
mixed *error_objects = ({ }); // the current object of each, or 0
mixed *error_traces = ({ });  // the trace of each
string *compile_logs = ({ });

// ---- Start-up ----

void flag(string text) {
    flags += ({ text });
}

string *epilog(int eflag) {
    // The first entry fails to compile; the runner after it still loads.
    return ({ "/test/bad/syntax", "/test/runner" });
}

void preload(string file) {
    load_object(file)->preloaded();
}

// ---- Objects ----

string privs_file(string name) {
    return "privs:" + name;
}

int valid_object(object ob) {
    string name;
    int zero;
    name = file_name(ob);
    if (name == "/test/forbidden/raises")
        return 1 / zero; // an error inside the check itself
    if (name[0..15] == "/test/forbidden/")
        return 0;
    return 1;
}

mixed compile_object(string path, int clone, mixed *args) {
    object ob;
    compile_object_calls++;
    if (path == "/test/virtual/twice" && !making_twice) {
        // Another object takes the name while this one is being made.
        making_twice = 1;
        load_object(path);
        making_twice = 0;
    }
    if (path == "/test/virtual/not_an_object")
        return "not an object";
    if (path[0..13] != "/test/virtual/")
        return 0;
    ob = new("/test/obj/virtual_base");
    ob->setup(path, clone, args);
    return ob;
}

// ---- Names ----

// The value printer shows this beside the objects of /test/obj/named; it
// formats text itself, inside the printer's own formatting.
string object_name(object ob) {
    string name = file_name(ob);
    if (name[0..14] == "/test/obj/named")
        return sprintf("the %s thing", ob->query_name());
    return 0;
}

// ---- Errors ----

string error_handler(mapping err, int caught) {
    if (caught)
        return 0;
    errors += ({ err["error"] });
    error_objects += ({ err["object"] });
    error_traces += ({ err["trace"] });
    return "uncaught error: " + err["error"];
}

void log_error(string file, string message) {
    compile_logs += ({ file });
    write(message);
}

void crash(string message, object giver, object current) {
    write("crash: " + message + "\n");
}

// ---- parse_command's global words (its test area changes them) ----

mapping parse_words = ([
    "nouns": ({ "thing" }),
    "plurals": ({ "things" }),
    "adjectives": ({ "the" }),
    "prepositions": ({ "in front of", "in", "on", "at", "under" }),
    "all": "all",
]);

mixed parse_command_id_list() { return parse_words["nouns"]; }
mixed parse_command_plural_id_list() { return parse_words["plurals"]; }
mixed parse_command_adjective_id_list() { return parse_words["adjectives"]; }
mixed parse_command_prepos_list() { return parse_words["prepositions"]; }
mixed parse_command_all_word() { return parse_words["all"]; }
void set_parse_words(string which, mixed words) { parse_words[which] = words; }
mixed query_parse_words(string which) { return parse_words[which]; }

// ---- Permissions: all granted, but for the file tests' own paths and the
// hiding tests' viewers ----

// The path and operation of the latest valid_read / valid_write question.
string last_read, last_write;

// The file tests' policy: nothing under /scratch/secret may be read or
// written, nothing under /scratch/readonly or /scratch/box/ written;
// /scratch/alias reads /scratch/files/real, /scratch/outside reads a path
// that leaves the mudlib. The source of /test/dump/secret is not readable.
mixed valid_read(string path, object ob, string fun) {
    last_read = fun + " " + path;
    if (path[0..14] == "/scratch/secret" || path == "/test/dump/secret.c")
        return 0;
    if (path == "/scratch/alias")
        return "/scratch/files/real";
    if (path == "/scratch/outside")
        return "/../outside.c";
    return 1;
}

mixed valid_write(string path, object ob, string fun) {
    last_write = fun + " " + path;
    if (path[0..14] == "/scratch/secret" || path[0..16] == "/scratch/readonly" ||
        path[0..12] == "/scratch/box/")
        return 0;
    return 1;
}

int valid_bind(object binder, object old_owner, object new_owner) { return 1; }
int valid_compile_to_c() { return 1; }
int valid_link(string from, string to) { return to[<6..] != "nolink"; }
int valid_override(string file, string name, string main_file) { return 1; }
int valid_save_binary(string file) { return 0; }
int valid_shadow(object ob) { return 1; }
int valid_socket(object caller, string op, mixed *info) { return 1; }
int valid_exec(object to, object from) { return 1; }
int valid_snoop(object snooper, object victim) { return 1; }
int valid_trace(object caller, object user) { return 1; }
// The status tests' secret keeper shows its variables to nobody else.
int valid_debug_info(object caller, object ob) {
    return file_name(ob) != "/test/status/secret";
}

// Hiding: the objects of /test/hide/blind and those named by refuse_hide may
// neither hide nor see hidden objects; every question is counted.
int hide_asks;
mapping hide_refused = ([ ]);

int valid_hide(object ob) {
    hide_asks++;
    return file_name(ob)[0..15] != "/test/hide/blind" && !hide_refused[ob];
}

// Refuses ob from now on; 0 ends every such refusal.
void refuse_hide(object ob) {
    if (ob)
        hide_refused[ob] = 1;
    else
        hide_refused = ([ ]);
}

// ---- What the tests ask ----

int query_compile_object_calls() { return compile_object_calls; }
string *query_flags() { return flags; }
string *query_errors() { return errors; }
mixed *query_error_objects() { return error_objects; }
mixed *query_traces() { return error_traces; }
string *query_compile_logs() { return compile_logs; }
string query_last_read() { return last_read; }
string query_last_write() { return last_write; }
int query_hide_asks() { return hide_asks; }
