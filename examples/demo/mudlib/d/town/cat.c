// A tabby cat that wanders the town: every few heart beats it takes the
// next exit of the room it is in, as a player would, by command.
inherit LIVING;

#define BEATS_PER_STEP 3

int beats;
int steps;

void create() {
    set_name("cat");
    enable_commands();
    set_heart_beat(1);
}

string query_short() { return "a tabby cat"; }
int id(string s) { return s == "cat" || s == "tabby"; }
string *parse_command_adjective_id_list() { return ({ "tabby" }); }

void move(object dest) { move_object(dest); }

void heart_beat() {
    string *dirs;
    object env = environment();
    if (beats++ % BEATS_PER_STEP || !env)
        return;
    dirs = env->query_exit_dirs();
    if (!dirs || !sizeof(dirs))
        return;
    command(dirs[steps++ % sizeof(dirs)]);
}

int query_steps() { return steps; }
