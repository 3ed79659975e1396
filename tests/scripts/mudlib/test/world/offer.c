// Offers actions to the living objects it meets, from its init: a list of
// ({ function, verb, flag }). The actions record each call (the verb that
// query_verb gives and the argument) in a log and answer what was set for
// them.

mixed *offers = ({ });
mapping answers = ([ ]);
object log;
object elsewhere; // where "leave" moves this object
object far;       // the object that "ask_far" asks to add an action

void set_offers(mixed *o) { offers = o; }
void set_log(object l) { log = l; }
void set_answer(string fun, mixed value) { answers[fun] = value; }
void set_elsewhere(object ob) { elsewhere = ob; }
void set_far(object ob) { far = ob; }

void init() {
    foreach (mixed *o in offers)
        add_action(o[0], o[1], o[2]);
}

// The daemon form: called while a living object is the command giver.
void offer() { init(); }
void move(mixed dest) { move_object(dest); }

mixed record(string fun, mixed arg) {
    if (log)
        log->add(sprintf("%s verb=%O arg=%O%s", fun, query_verb(), arg,
                         undefinedp(arg) ? " (undefined)" : ""));
    return answers[fun];
}

mixed act(mixed arg) { return record("act", arg); }
mixed a(mixed arg) { return record("a", arg); }
mixed b(mixed arg) { return record("b", arg); }

mixed rm(mixed arg) {
    remove_action("act", "go");
    return record("rm", arg);
}

mixed leave(mixed arg) {
    move_object(elsewhere);
    return record("leave", arg);
}

mixed ask_far(mixed arg) {
    far->offer();
    return record("ask_far", arg);
}

// A nested command given by the same living object.
mixed nested(mixed arg) {
    mixed r = this_player()->do_command("inner");
    if (log)
        log->add("after nested: verb=" + sprintf("%O", query_verb()));
    return record("nested", arg) || r;
}

// Has the living object destruct this one (which has no environment, so
// no action is removed) and then give a command, which drops the actions
// of the destructed object, this one among them; it refuses.
mixed vanish(mixed arg) {
    this_player()->destruct_then(this_object(), "nothing_here");
    return 0;
}

protected mixed secret(mixed arg) { return record("secret", arg); }
