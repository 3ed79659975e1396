// Text delivery: who hears say, tell_room, shout and message, the text that
// write makes of each kind of value, and the limit on printable strings.

#define W "/test/world/"

// Its one use is the last row of writing(), where write turns a class value into "<UNKNOWN>"; the
// member's value plays no part.
class point {
    int x;
}

// n characters "x", made by doubling (cheap in evaluation budget).
string xs(int n) {
    string s = "x";
    // Doubling overshoots unless n is a power of two. For 8193 the string grows from 8192 to 16384
    // characters and the slice below cuts it back; for 8192 the loop stops exactly there.
    while (sizeof(s) < n)
        s += s;
    return s[0..n - 1];
}

// listener and mute differ only in the last clone argument: 1 makes an object that collects the
// text sent to it, and with 0 the tests expect its list to stay empty.
object listener(string name) { return clone_object(W "thing", name, 1); }
object mute(string name) { return clone_object(W "thing", name, 0); }

void gone(object *obs) {
    // A variable or array item that held a destructed object reads as 0, so lists with objects
    // that are already gone may be passed.
    foreach (object ob in obs)
        if (ob)
            destruct(ob);
}

// Who of obs heard exactly ({ text }), and who heard nothing; clears all.
void heard(object *obs, mixed *want, string what) {
    // obs and want run in parallel. want[i] is the whole list of texts for obs[i], so a text that
    // arrives twice fails the check just as a missing one does.
    for (int i = 0; i < sizeof(obs); i++) {
        expect_same(obs[i]->query_heard(), want[i], what + ": " + obs[i]->query_name());
        // Emptied so that the next check sees only later texts. An object left out of obs keeps
        // what it heard.
        obs[i]->clear_heard();
    }
}

void saying() {
    object room, speaker, l1, l2, inner, mute_one, living_room, far;

    room = mute("room");
    speaker = mute("speaker");
    l1 = listener("l1");
    l2 = listener("l2");
    inner = listener("inner");
    mute_one = mute("mute");
    far = listener("far");
    speaker->move(room);
    l1->move(room);
    l2->move(room);
    mute_one->move(room);
    // inner sits inside the speaker, not beside it: speech must reach the speaker's own contents
    // as well as its neighbours. far is never moved and so stays out of reach.
    inner->move(speaker);
    speaker->speak("hello\n");
    heard(({ room, speaker, l1, l2, inner, mute_one, far }),
          ({ ({ }), ({ }), ({ "hello\n" }), ({ "hello\n" }), ({ "hello\n" }), ({ }), ({ }) }),
          "a non-listener without a command giver speaks for itself");

    living_room = listener("living room");
    // inner is not in this list because it travels inside speaker.
    foreach (object ob in ({ speaker, l1, l2, mute_one }))
        ob->move(living_room);
    // Here the surroundings are a listener too, so living_room hears the text itself, while the
    // speaker l1 does not hear its own words.
    l1->speak_but("hi\n", ({ l2, inner }));
    heard(({ living_room, speaker, l1, l2, inner, mute_one }),
          ({ ({ "hi\n" }), ({ }), ({ }), ({ }), ({ }), ({ }) }),
          "a listener speaks; the avoided ones and non-listeners hear nothing");
    speaker->speak_but("one\n", l1);
    heard(({ living_room, l1, l2, inner }), ({ ({ "one\n" }), ({ }), ({ "one\n" }), ({ "one\n" }) }),
          "a single object avoided");

    // 8193 is one character over the limit. The list of l1 checked below holds only the text of
    // 8192, so the refused one must not have been delivered to it.
    expect_eq(catch(speaker->speak(xs(8193))),
              "*Printable strings limited to length of 8192.\n", "a text too long to print");
    expect_eq(catch(speaker->speak(xs(8192))), 0, "the longest printable text");
    heard(({ l1 }), ({ ({ xs(8192) }) }), "arrives whole");
    gone(({ room, speaker, l1, l2, inner, mute_one, living_room, far }));
}

void walk_ends_at_a_destructed_listener() {
    object room, speaker, fragile, after;

    room = mute("room");
    speaker = mute("speaker");
    // after has to enter the room before fragile does. Each move puts the object at the front, so
    // the walk meets fragile first and after stands behind it.
    after = listener("after");
    fragile = listener("fragile");
    fragile->set_fragile();
    speaker->move(room);
    after->move(room);
    fragile->move(room); // first in the inventory
    speaker->speak("boo\n");
    expect_eq(fragile, 0, "the listener destructed itself");
    heard(({ after }), ({ ({ }) }), "say ends its walk there");

    // The first fragile is gone, so tell_room needs a new one, again moved in last to stand at the
    // front.
    fragile = listener("fragile");
    fragile->set_fragile();
    fragile->move(room);
    tell_room(room, "boo\n");
    heard(({ after }), ({ ({ }) }), "and so does tell_room");
    gone(({ room, speaker, after }));
}

void rooms() {
    object room, a, b, quiet;

    room = listener("room");
    a = listener("a");
    b = listener("b");
    quiet = mute("quiet");
    a->move(room);
    b->move(room);
    quiet->move(room);
    // Each row is a value and the text expected from it. An object becomes its file name without
    // the leading slash, which [1..] cuts off. The room is a listener as well, yet tell_room does
    // not deliver to the room itself.
    foreach (mixed *row in ({ ({ "text\n", "text\n" }), ({ 42, "42" }), ({ -7, "-7" }),
                               ({ 1.5, "1.500000" }), ({ quiet, file_name(quiet)[1..] }) })) {
        tell_room(room, row[0]);
        heard(({ room, a, b, quiet }), ({ ({ }), ({ row[1] }), ({ row[1] }), ({ }) }),
              "tell_room of " + sprintf("%O", row[0]));
    }
    tell_room(file_name(room), "x", a);
    heard(({ a, b }), ({ ({ }), ({ "x" }) }), "a room by name, one object left out");
    tell_room(room, "y", ({ a, b }));
    heard(({ a, b }), ({ ({ }), ({ }) }), "an array left out");
    expect_eq(catch(tell_room("/test/world/no_such_room", "z")), "*Bad argument 1 to tell_room()\n",
              "a room that cannot be found");
    gone(({ room, a, b, quiet }));
}

void shouting() {
    object room, actor, a, nowhere;

    room = mute("room");
    actor = clone_object(W "actor");
    a = listener("a");
    // Never moved anywhere, so it has no environment and the shout must pass it by.
    nowhere = listener("nowhere");
    actor->move(room);
    a->move(room);
    // The pointer is run through the actor so that the shout has a command giver, which is then
    // expected to hear nothing.
    actor->run((: shout, "fire!\n" :));
    heard(({ a, nowhere }), ({ ({ "fire!\n" }), ({ }) }), "shout reaches the living with an environment");
    expect_same(actor->query_heard(), ({ }), "but not the command giver");
    gone(({ room, actor, a, nowhere }));
}

void writing() {
    object actor, ob;
    class point p = new(class point);

    actor = clone_object(W "actor");
    ob = mute("thing");
    // Each row is a value and its text. Numbers are written out and an object is shown by name,
    // but arrays, mappings, functions and classes give only a fixed word for their kind.
    foreach (mixed *row in ({ ({ "text", "text" }), ({ 12, "12" }), ({ -1.25, "-1.250000" }),
                               ({ ob, "OBJ(" + file_name(ob) + ")" }), ({ ({ 1 }), "<ARRAY>" }),
                               ({ ([ 1: 2 ]), "<MAPPING>" }), ({ (: 1 :), "<FUNCTION>" }),
                               ({ p, "<UNKNOWN>" }) })) {
        actor->clear_heard();
        actor->run((: write, row[0] :));
        expect_same(actor->query_heard(), ({ row[1] }), "write of " + sprintf("%O", row[0]));
    }
    gone(({ actor, ob }));
}

void messaging() {
    object room, a, b, box, deep, listening_box;
    // Declared mixed so that the compiler does not settle the type, and the refusal below is the
    // one message raises at run time.
    mixed five = 5;

    room = mute("room");
    a = listener("a");
    b = listener("b");
    box = mute("box");
    deep = listener("deep");
    a->move(room);
    b->move(room);
    box->move(room);
    // deep is two levels below the room. box does not listen, and the message to the room is not
    // handed on through it.
    deep->move(box);
    message("say", "hi", room);
    heard(({ a, b, deep }), ({ ({ "say:hi" }), ({ "say:hi" }), ({ }) }),
          "a room that does not listen passes the message one level down");
    // The type may be a number, which arrives as "1:x". The 7 among the targets is skipped without
    // an error, and a is left out although it is listed.
    message(1, "x", ({ a, file_name(b), 7 }), a);
    heard(({ a, b }), ({ ({ }), ({ "1:x" }) }), "targets by object and name, one excluded");
    message("c", "y", room, ({ a, b }));
    heard(({ a, b }), ({ ({ }), ({ }) }), "an array excluded");
    message("c", "q", ({ a, b }), 0);
    heard(({ a, b }), ({ ({ "c:q" }), ({ "c:q" }) }), "an exclusion of another type excludes nothing");
    expect_eq(catch(message("c", "q", five)), "*Bad argument 3 to message()\nExpected: string or array or object Got: 5.\n",
              "a number other than 0 is no target");
    listening_box = listener("listening box");
    deep->move(listening_box);
    message("c", "z", listening_box);
    heard(({ listening_box, deep }), ({ ({ "c:z" }), ({ }) }), "a listener gets it itself, alone");
    // To the command giver: there is none here, so nothing is sent
    // (run_scripts.sh checks that the text reached no output).
    expect_eq(this_player(), 0, "no command giver in the runner");
    expect_eq(catch(message("c", "message to nobody\n", 0)), 0, "to no command giver: no error");
    expect_eq(catch(message("c", ({ "x" }), 0)),
              "*Bad argument 2 to message()\nExpected: string Got: ({ /* sizeof() == 1 */\n  \"x\"\n}).\n",
              "to the command giver only a string");
    gone(({ room, a, b, box, deep, listening_box }));
}

// Each test clones its own objects and destructs them at its end, so none depends on what another
// left behind.
void run() {
    saying();
    walk_ends_at_a_destructed_listener();
    rooms();
    shouting();
    writing();
    messaging();
}
