// A player. The lines it knows are handled in process_input, which consumes
// them; "alias" hands on another line in its place; every other line goes
// to the command verbs (wave, dance), and "What?" when none takes it.

string name;
// Arrays are passed by reference, so a body made by "move" or "loop" shares this one with the old
// body. It stays 0 until start() sets it, and the telnet hooks index it.
mixed *term;
string subopt = "";
int prompts = 1;
// Keys got_key() still has to read; "key" and "keysecret" set it.
int keys_left;

void catch_tell(string text) { receive(text); }
string query_name() { return name; }

// Reads the leading digits only: "255" goes 2, 25, 255, "12ab" gives 12, and "" or "-1" gives 0,
// so no command can pass a negative number.
int parse_int(string text) {
    int n, i;
    for (i = 0; i < strlen(text) && text[i] >= '0' && text[i] <= '9'; i++)
        n = n * 10 + text[i] - '0';
    return n;
}

void tell_others(string text) {
    object *all = users();
    int i;
    for (i = 0; i < sizeof(all); i++)
        if (all[i] != this_object())
            tell_object(all[i], text);
}

// The first match in users() wins, as names need not be unique; 0 when nobody has the name.
// Callers have to deal with that 0.
object find_user(string who) {
    object *all = users();
    int i;
    for (i = 0; i < sizeof(all); i++)
        if (all[i]->query_name() == who)
            return all[i];
    return 0;
}

// arg is 0 when nothing follows the verb, hence the test before adding it. Returning 1 ends the
// search for an action.
int wave(string arg) {
    write("You wave" + (arg ? " " + arg : "") + ".\n");
    return 1;
}

// Gone with the connection, and refusing the line all the same: the walk
// over the actions goes on without the connection's input buffer.
int vanish(string arg) {
    write("You vanish.\n");
    remove_interactive(this_object());
    return 0;
}
// "van" is a prefix of "vanish", so that line matches this action too; refusing it keeps the walk
// going.
int vanish_too(string arg) { return 0; }

// The refusal leaves this message to be shown in place of "What?".
int dance(string arg) {
    notify_fail("You cannot dance here.\n");
    return 0;
}

// Call it after exec has moved the connection here, as login.c, "move" and "loop" do, so that the
// greeting has a user to reach.
void start(string who, mixed *t) {
    name = who;
    term = t;
    add_action("wave", "wave");
    add_action("dance", "dance");
    add_action("vanish_too", "van", 1); // a prefix: the line itself is read again
    add_action("vanish", "vanish");
    write("Hello, " + who + ".\n");
    tell_others(who + " arrives.\n");
}

void write_prompt() {
    // receive() writes to this object's own connection, whoever the command giver is.
    if (prompts)
        receive("[" + name + "]> ");
}

void terminal_type(string type) { term[0] = type; }
void window_size(int width, int height) {
    term[1] = width;
    term[2] = height;
}
void telnet_suboption(string text) { subopt = text; }
void net_dead() {
    tell_others(name + " drops.\n");
    // Closing a connection that is being closed already does nothing.
    if (name == "twice")
        remove_interactive(this_object());
}

// tag is the extra argument given to input_to, so the output shows which command asked.
void got_answer(string text, string tag) {
    write(tag + " answer [" + text + "]\n");
}

void got_key(string key) {
    write("key [" + key + "]\n");
    // get_char delivers a single key, so it is asked for again while keys remain. After "key 3"
    // the count goes 2, 1, 0: two more requests, three keys in all.
    if (--keys_left > 0)
        get_char("got_key");
}

// resolve callbacks: each answer is shown to the user; the undefined zero
// (no answer) shows as "undef".
string show(mixed v) {
    // Tested first, since %O would print an undefined zero like a plain 0. The brackets below tell
    // the string "0" from the number 0.
    if (undefinedp(v))
        return "undef";
    return stringp(v) ? "[" + v + "]" : sprintf("%O", v);
}
// key is the number resolve() returned when the request was made, which lets an answer be matched
// to its request.
void resolved(mixed host, mixed addr, mixed key) {
    receive("resolved " + show(host) + " " + show(addr) + " " + show(key) + "\n");
}
void resolved_fp(mixed host, mixed addr, mixed key) {
    receive("resolved fp " + show(host) + " " + show(addr) + " " + show(key) + "\n");
}
void resolve_fails(mixed host, mixed addr, mixed key) {
    error("resolve callback fails\n");
}

// "resolvemany N prefix": N requests prefix0 .. prefixN-1; the first and
// the last key.
void resolve_many(string arg) {
    string prefix;
    int n, i, first, last;
    if (sscanf(arg, "%d %s", n, prefix) != 2)
        return;
    // With N of 0 the loop makes no request and the answer is "keys 0 0".
    for (i = 0; i < n; i++) {
        last = resolve(prefix + i, "resolved");
        if (!i)
            first = last;
    }
    write(sprintf("keys %d %d\n", first, last));
}

// The F2 case: a snoop that an exec would turn into its own snooper.
void snoop_then_exec() {
    object other = clone_object("/obj/player");
    // Has to come before the exec: the snooped connection then moves into the very object that
    // snoops on it.
    snoop(other, this_object());
    exec(other, this_object());
    other->start(name + "2", term);
    tell_object(other, "after exec snooped by " + sprintf("%O", query_snoop(other)) + "\n");
    // Last, because the calls above still use this object's name and term.
    destruct(this_object());
}

void spam(int kilobytes) {
    string block = "";
    int i;
    // Each line is 64 characters with its newline, so 16 of them make a block of 1024; "spam 4"
    // sends 4096 before the closing line.
    for (i = 0; i < 16; i++)
        block += "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+\n";
    for (i = 0; i < kilobytes; i++)
        receive(block);
    write("spam done\n");
}

// Splits at the first space only: "say hi there" gives verb "say" and arg "hi there". Without a
// space the whole line is the verb and arg stays "".
mixed process_input(string line) {
    string verb = line, arg = "";
    object who;
    int i;
    for (i = 0; i < strlen(line); i++)
        if (line[i] == ' ') {
            verb = line[0..i - 1];
            arg = line[i + 1..];
            break;
        }
    switch (verb) {
    case "say":
        tell_others(name + " says: " + arg + "\n");
        write("You say: " + arg + "\n");
        break;
    case "who":
        for (i = 0; i < sizeof(users()); i++)
            write("who: " + users()[i]->query_name() + "\n");
        break;
    case "echo":
        write("echo [" + arg + "] " + strlen(arg) + "\n");
        break;
    case "quit":
        // Written before the connection is removed, while there is still a user to read it.
        write("Bye.\n");
        remove_interactive(this_object());
        break;
    case "term":
        write(sprintf("term %O %O %O\n", term[0], term[1], term[2]));
        break;
    case "subopt":
        write("subopt [" + subopt + "]\n");
        break;
    case "ask":
        write("Question? ");
        input_to("got_answer", "plain");
        break;
    case "secret":
        write("Secret? ");
        input_to("got_answer", 1, "secret");
        break;
    case "noesc":
        write("Literal? ");
        input_to("got_answer", 2, "noesc");
        break;
    case "keysecret":
        write("Secret key: ");
        get_char("got_key", 1);
        // Setting this after get_char is early enough, as got_key() runs only when a key arrives
        // later.
        keys_left = 1;
        break;
    case "exec":
        // catch turns an error from exec into text for the answer, so the command still finishes;
        // it gives 0 when nothing was thrown.
        write("exec error " + catch(exec(find_user(arg), this_object())) + "\n");
        break;
    case "key":
        // No argument means one key. "key x" parses to 0 and also reads one, since got_key()
        // counts down to -1 and stops.
        keys_left = arg == "" ? 1 : parse_int(arg);
        write("Press a key: ");
        get_char("got_key");
        break;
    case "prompt":
        prompts = !prompts;
        write("prompts " + prompts + "\n");
        break;
    case "snoop":
        who = find_user(arg);
        write(sprintf("snoop %O\n", who ? snoop(this_object(), who) : 0));
        break;
    case "unsnoop":
        write(sprintf("unsnoop %O\n", snoop(this_object())));
        break;
    case "snooping":
        write(sprintf("snooping %O %O\n", query_snooping(this_object()), query_snoop(this_object())));
        break;
    case "loop":
        snoop_then_exec();
        break;
    case "spam":
        spam(parse_int(arg));
        break;
    case "mode":
        // Holds for one connect: the master's connect() puts the mode back to "normal" as it reads
        // it.
        master()->set_connect_mode(arg);
        write("mode " + arg + "\n");
        break;
    case "keeper":
        master()->set_keeper(this_object());
        write("keeper set\n");
        break;
    case "noexec":
        // Anything but "off" allows it, an empty argument included.
        master()->set_allow_exec(arg != "off");
        write("exec allowed " + (arg != "off") + "\n");
        break;
    case "trace":
        // Shows what trace() returns: the previous level, or -1 when the master refuses.
        write("trace " + trace(parse_int(arg)) + "\n");
        break;
    case "prefix":
        write(sprintf("prefix %O\n", arg == "none" ? traceprefix(0) : traceprefix(arg)));
        break;
    case "notrace":
        master()->set_allow_trace(arg != "off");
        write("trace allowed " + (arg != "off") + "\n");
        break;
    case "netstat":
        foreach (string key in sort_array(keys(network_stats()), 1))
            write("ns " + key + " = " + network_stats()[key] + "\n");
        // Marks the end of a list whose length depends on the configured ports.
        write("ns end\n");
        break;
    case "stat":
        write(sprintf("stat users %d master_net_dead %d\n", sizeof(users()),
                      master()->query_net_dead()));
        break;
    case "ip":
        write(sprintf("ip %s %s %d\n", query_ip_number(), query_ip_name(), query_ip_port()));
        break;
    case "idle":
        write("idle " + query_idle(this_object()) + "\n");
        break;
    case "kick":
        who = find_user(arg);
        write("kick " + (who ? remove_interactive(who) : 0) + "\n");
        break;
    case "nf":
        notify_fail("held\n");
        // The message keeps its newline, so the closing bracket lands on the next line.
        write("nf [" + query_notify_fail() + "]\n");
        break;
    case "resolve":
        write("resolve key " + resolve(arg, "resolved") + "\n");
        break;
    case "resolvenl":
        // A text with a line end in it, as a script can make one.
        write("resolve key " + resolve("x\n" + arg, "resolved") + "\n");
        break;
    case "resolvefp":
        write("resolve key " + resolve(arg, (: resolved_fp :)) + "\n");
        break;
    case "resolvefail":
        // The error is raised when the answer arrives; this command has already finished by then.
        write("resolve key " + resolve(arg, "resolve_fails") + "\n");
        break;
    case "resolvehash":
        write("resolve error " + catch(resolve(arg, "#resolved")) + "\n");
        break;
    case "resolvemany":
        resolve_many(arg);
        break;
    case "resolveclone":
        // A clone asks and is destructed before any answer comes.
        who = clone_object("/obj/resolver");
        write("clone keys " + who->ask(arg) + "\n");
        destruct(who);
        break;
    case "move":
        // The connection moves to a new body; this one stays behind.
        who = clone_object("/obj/player");
        // The exec comes first so that the greeting from start() reaches the user in the new body.
        exec(who, this_object());
        who->start(name + "2", term);
        // userp tells whether an object ever had a connection, interactive whether it has one now.
        // The text goes to the new body, where the user is.
        tell_object(who, sprintf("old userp %d interactive %d, new userp %d interactive %d\n",
                                 userp(this_object()), interactive(this_object()),
                                 userp(who), interactive(who)));
        break;
    case "alias":
        return "wave " + arg;
    default:
        return 0;
    }
    // Reached by each case that breaks: the line is consumed and no action sees it.
    return 1;
}
