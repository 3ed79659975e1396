// Command verbs: add_action with its flags, the order actions are tried
// in, what query_verb and the argument are, command, the errors about
// removed actions, commands(), living status and living names, and
// actions whose object is gone.

#define W "/test/world/"

object log;

object new_log() {
    log = clone_object(W "log");
    return log;
}

// A room offering the given actions, and an actor standing in it.
object *setup(mixed *offers) {
    object room, actor;
    room = clone_object(W "offer");
    room->set_offers(offers);
    room->set_log(new_log());
    actor = clone_object(W "actor");
    actor->move(room);
    return ({ room, actor });
}

void done(object *obs) {
    foreach (object ob in obs)
        if (ob)
            destruct(ob);
}

// ({ verb, flag, line, what act records })
mixed *forms = ({
    ({ "look", 0, "look at box", "act verb=\"look\" arg=\"at box\"" }),
    ({ "look", 0, "look", "act verb=\"look\" arg=0 (undefined)" }),
    ({ "look", 0, "look   ", "act verb=\"look\" arg=0 (undefined)" }),
    ({ "look", 0, "look  at", "act verb=\"look\" arg=\" at\"" }),
    ({ "l", 1, "look at box", "act verb=\"look\" arg=\"at box\"" }),
    ({ "l", 1, "l", "act verb=\"l\" arg=0 (undefined)" }),
    ({ ":", 2, ":waves", "act verb=\"waves\" arg=\"waves\"" }),
    ({ ":", 2, ": waves", "act verb=\"\" arg=\" waves\"" }),
    ({ ":", 2, ":", "act verb=\"\" arg=\"\"" }),
    ({ "sm", 2, "smile at you", "act verb=\"ile\" arg=\"ile at you\"" }),
    ({ "", 0, "dance wildly", "act verb=\"dance\" arg=\"wildly\"" }),
    ({ "", 1, "x", "act verb=\"x\" arg=0 (undefined)" }),
    ({ "look", 3, "lookout", "act verb=\"out\" arg=\"out\"" }),
});

void worked_forms() {
    foreach (mixed *f in forms) {
        object *w = setup(({ ({ "act", f[0], f[1] }) }));
        w[0]->set_answer("act", 1);
        expect(w[1]->do_command(f[2]) > 0, "the action takes " + f[2]);
        expect_same(log->query(), ({ f[3] }), "verb and argument for " + sprintf("%O", f[2]));
        done(w + ({ log }));
    }
}

// Lines that fit no action of a given form.
mixed *misses = ({
    ({ "look", 0, "looking" }),
    ({ "look", 0, " look" }),
    ({ "look", 0, "lo" }),
    ({ "l", 1, "x look" }),
    ({ "never_typed_verb_xyzzy", 0, "never_typed_verb_xyzz" }),
    ({ "look", 0, "   " }),
    ({ "", 0, "" }),
});

void misses_call_nothing() {
    foreach (mixed *m in misses) {
        object *w = setup(({ ({ "act", m[0], m[1] }) }));
        w[0]->set_answer("act", 1);
        expect_eq(w[1]->do_command(m[2]), 0, "no action takes " + sprintf("%O", m[2]));
        expect_same(log->query(), ({ }), "nothing is called for " + sprintf("%O", m[2]));
        done(w + ({ log }));
    }
}

void order_and_results() {
    object *w;
    mixed *answers;

    // 'a' then 'b' for one verb: b is tried first, and a when b refuses.
    w = setup(({ ({ "a", "go", 0 }), ({ "b", "go", 0 }) }));
    w[0]->set_answer("a", 1);
    expect(w[1]->do_command("go"), "a takes the line");
    expect_same(log->query(), ({ "b verb=\"go\" arg=0 (undefined)", "a verb=\"go\" arg=0 (undefined)" }),
              "the newest action first, the older one after a refusal");
    log->clear();
    w[0]->set_answer("b", "yes");
    expect(w[1]->do_command("go"), "b takes the line");
    expect_same(log->query(), ({ "b verb=\"go\" arg=0 (undefined)" }), "an accepting action ends the walk");
    done(w + ({ log }));

    // What an action returns: anything but the number 0 accepts.
    answers = ({ ({ 1, 1 }), ({ -5, 1 }), ({ "no", 1 }), ({ ({ }), 1 }), ({ 0.0, 1 }),
                 ({ 0, 0 }) });
    foreach (mixed *r in answers) {
        w = setup(({ ({ "act", "go", 0 }) }));
        w[0]->set_answer("act", r[0]);
        expect_eq(w[1]->do_command("go") != 0, r[1], "an action returning " + sprintf("%O", r[0]));
        done(w + ({ log }));
    }
    w = setup(({ ({ "act", "go", 0 }) }));
    w[0]->set_answer("act", w[0]);
    expect(w[1]->do_command("go"), "an action returning an object accepts");
    done(w + ({ log }));

    // An array of verbs makes one action each; other elements are skipped.
    w = setup(({ ({ "act", ({ "n", 5, "north" }), 0 }) }));
    w[0]->set_answer("act", 1);
    expect_eq(sizeof(w[1]->query_commands()), 3, "two verbs and the actor's own");
    expect(w[1]->do_command("north") && w[1]->do_command("n"), "both verbs work");
    done(w + ({ log }));
}

void command_efun() {
    object *w;
    string line;
    int spent;

    w = setup(({ ({ "act", "", 1 }) }));
    w[0]->set_answer("act", 1);
    line = repeat("x", 999);
    spent = w[1]->do_command(line);
    expect(spent > 0, "a 999-character command runs and gives the budget spent");
    expect_eq(catch(w[1]->do_command(line + "x")), "*Too long command.\n",
              "a 1000-character command is refused");
    w[0]->set_answer("act", 0);
    expect_eq(w[1]->do_command("anything"), 0, "a refused command gives 0");
    expect_eq(query_verb(), 0, "query_verb outside an action is 0");
    done(w + ({ log }));

    // A nested command: query_verb is 0 for the rest of the outer action.
    w = setup(({ ({ "act", "inner", 0 }), ({ "nested", "outer", 0 }) }));
    w[0]->set_answer("act", 1);
    w[0]->set_answer("nested", 1);
    expect(w[1]->do_command("outer"), "the outer command is taken");
    expect_same(log->query(), ({ "act verb=\"inner\" arg=0 (undefined)", "after nested: verb=0",
                               "nested verb=0 arg=0 (undefined)" }),
              "the inner action runs inside the outer one");
    done(w + ({ log }));
}

void errors() {
    object *w;
    object void_room;
    string file;

    w = setup(({ ({ "missing", "go", 0 }) }));
    expect_eq(catch(w[1]->do_command("go")), "*Function for verb 'go' not found.\n",
              "a missing function of the first action");
    done(w + ({ log }));

    w = setup(({ ({ "#act", "go", 0 }) }));
    expect_eq(catch(w[1]->do_command("go")), "*Illegal function name.\n", "a name beginning with #");
    done(w + ({ log }));

    // Not the first action: a missing function only refuses.
    w = setup(({ ({ "missing", "go", 0 }), ({ "a", "go", 0 }) }));
    expect_eq(catch(w[1]->do_command("go")), 0, "a missing function of a later action raises nothing");
    expect_same(log->query(), ({ "a verb=\"go\" arg=0 (undefined)" }), "the first action was tried");
    done(w + ({ log }));

    // command() calls as an efun: a protected function of another object
    // is out of reach.
    w = setup(({ ({ "secret", "go", 0 }) }));
    w[0]->set_answer("secret", 1);
    expect_eq(catch(w[1]->do_command("go")), "*Function for verb 'go' not found.\n",
              "command() does not reach a protected action function");
    done(w + ({ log }));

    w = setup(({ ({ "act", "go", 0 }), ({ "rm", "go", 0 }) }));
    file = file_name(w[0]);
    expect_eq(catch(w[1]->do_command("go")),
              "*Illegal to call remove_action() [caller was " + file + "] from a verb returning zero.\n",
              "a refusing action that removed an action");
    expect_same(log->query(), ({ "rm verb=\"go\" arg=0 (undefined)" }), "no further action is tried");
    done(w + ({ log }));

    w = setup(({ ({ "act", "go", 0 }), ({ "rm", "go", 0 }) }));
    w[0]->set_answer("rm", 1);
    expect_eq(catch(w[1]->do_command("go")), 0, "an accepting action may remove actions");
    expect_eq(sizeof(w[1]->query_commands()), 2, "the removed action is gone");
    done(w + ({ log }));

    // An object offering actions next to the actor moves away and refuses.
    w = setup(({ }));
    void_room = clone_object(W "bag");
    {
        object item = clone_object(W "offer");
        item->set_offers(({ ({ "leave", "go", 0 }) }));
        item->set_elsewhere(void_room);
        item->set_log(log);
        item->move(w[0]); // its init offers "go" to the actor there
        expect_eq(catch(w[1]->do_command("go")),
                  "*Illegal to move or destruct an object (" + file_name(item) +
                      ") defining actions from a verb function which returns zero.\n",
                  "a refusing action whose object left the actor");
        done(({ item }));
    }
    done(w + ({ log, void_room }));
}

void offering() {
    object *w;
    object far, bag, item;
    mixed *cmds;

    // Only objects near the command giver may offer actions.
    w = setup(({ ({ "ask_far", "ask", 0 }) }));
    far = clone_object(W "offer");
    bag = clone_object(W "bag");
    far->set_offers(({ ({ "act", "farverb", 0 }) }));
    far->move(bag);
    w[0]->set_far(far);
    w[0]->set_answer("ask_far", 1);
    w[1]->do_command("ask");
    expect_eq(w[1]->do_command("farverb"), 0, "an object elsewhere adds nothing and raises nothing");
    done(({ far, bag }));

    // commands(): verb, flags, defining object, function.
    item = clone_object(W "offer");
    item->set_offers(({ ({ "act", "take", 1 }), ({ (: $1 :), "drop", 0 }) }));
    item->move(w[0]);
    w[1]->move(bag = clone_object(W "bag"));
    w[1]->move(w[0]);
    cmds = w[1]->query_commands();
    expect_same(cmds[0], ({ "drop", 4, item, "<function>" }), "a function pointer action");
    expect_same(cmds[1], ({ "take", 1, item, "act" }), "a named action with its flag");
    expect_same(cmds[sizeof(cmds) - 1], ({ "do", 0, w[1], "cmd_do" }), "the actor's own action, oldest");
    expect(w[1]->do_command("drop it") > 0, "a function pointer action is called with the argument");

    // Leaving the room takes the room's and the item's actions away.
    w[1]->move(bag);
    expect_eq(sizeof(w[1]->query_commands()), 1, "only the actor's own action is left");
    done(w + ({ log, item, bag }));
}

// enable_commands makes its object the command giver; an actor's command
// around it gives the command giver back afterwards.
void living_switch(object helper, object ob, int on) {
    helper->run((: call_other, ob, "go_living", on :));
}

void living_status() {
    object a, b, thing, helper;

    helper = clone_object(W "actor");
    thing = clone_object(W "thing", "pebble", 0);
    expect_eq(living(thing), 0, "an object is not living by itself");
    living_switch(helper, thing, 1);
    expect_eq(living(thing), 1, "enable_commands makes it living");
    expect_eq(this_player(), 0, "the command giver is back");
    living_switch(helper, thing, 0);
    expect_eq(living(thing), 0, "disable_commands ends it");

    a = clone_object(W "thing", "a", 0);
    b = clone_object(W "thing", "b", 1);
    a->run_living_name("walker_test");
    expect_eq(find_living("walker_test"), 0, "a name of a non-living object is not found");
    living_switch(helper, a, 1);
    expect_eq(find_living("walker_test"), a, "until enable_commands is called");
    b->run_living_name("walker_test");
    expect_eq(find_living("walker_test"), b, "the name registered last is found first");
    living_switch(helper, b, 0);
    expect_eq(find_living("walker_test"), a, "a non-living one is passed over");
    living_switch(helper, b, 1);
    expect_eq(find_living("walker_test"), a, "the one found last is found again first");
    expect_eq(find_player("walker_test"), 0, "find_player wants an object that had a connection");
    destruct(a);
    expect_eq(find_living("walker_test"), b, "destruct removes the name");
    destruct(b);
    expect_eq(find_living("walker_test"), 0, "and the last one");
    done(({ thing, helper }));
}

// Actions whose defining object is gone while the living keeps them: each
// actor here keeps one, and after_a_pass() gives the command once the
// destructed objects have been released.
object *stale = ({ });
object stale_room;

void gone_objects() {
    object daemon, actor, room, item;

    // A daemon without an environment offers to an actor without one.
    daemon = clone_object(W "offer");
    daemon->set_offers(({ ({ "act", "daemonverb", 0 }) }));
    daemon->set_answer("act", 1);
    actor = clone_object(W "actor", daemon);
    expect(actor->do_command("daemonverb"), "the daemon's action works");
    room = clone_object(W "bag");
    actor->move(room);
    expect(actor->do_command("daemonverb"), "and stays with the actor when it moves");
    destruct(daemon);
    stale += ({ actor });

    // A command giver that is no longer living keeps its actions.
    daemon = clone_object(W "offer");
    daemon->set_offers(({ ({ "act", "daemonverb", 0 }) }));
    actor = clone_object(W "actor", daemon);
    actor->go_living(0);
    destruct(daemon);
    stale += ({ actor });

    // reload_object clears the living flag without removing actions.
    item = clone_object(W "offer");
    item->set_offers(({ ({ "act", "daemonverb", 0 }) }));
    item->move(room);
    actor = clone_object(W "thing", "reloaded", 1);
    actor->move(room);
    reload_object(actor);
    expect_eq(living(actor), 0, "reload_object leaves the object non-living");
    destruct(item);
    stale += ({ actor });
    stale_room = room;

    // The action being called is dropped inside it by a nested command; the
    // walk cannot go on from a record that left the list.
    daemon = clone_object(W "offer");
    daemon->set_offers(({ ({ "vanish", "vanish", 0 }), ({ "act", "vanish", 0 }) }));
    actor = clone_object(W "actor", daemon);
    expect_eq(catch(actor->do_command("vanish")), 0, "no error");
    expect_eq(sizeof(actor->query_commands()), 1, "both actions of the daemon are gone");
    destruct(actor);
}

void after_a_pass() {
    expect_eq(sizeof(stale), 3, "the actors with actions of destructed objects");
    foreach (object actor in stale) {
        expect(actor, "the actor is still there");
        if (!actor)
            continue;
        expect_eq(actor->run_command("daemonverb"), 0, "an action of a destructed object is dropped");
        expect_eq(actor->run_command("daemonverb"), 0, "and stays dropped");
        destruct(actor);
    }
    destruct(stale_room);
}

void run() {
    worked_forms();
    misses_call_nothing();
    order_and_results();
    command_efun();
    errors();
    offering();
    living_status();
    gone_objects();
}
