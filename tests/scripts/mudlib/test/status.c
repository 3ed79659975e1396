// The status and debugging efuns: the status report and its blocks, the
// function cache, the configuration, descriptors, translated programs,
// reference counts, destructed objects, function profiles, debug_info with
// its permission check, swapped-out objects, and the trace efuns without a
// connection.

#define P "/test/status/"

// Destructed in run() while this array holds it; looked at after a pass.
object *held;
// Set by destructed() before the destruct and compared by after_a_pass(); without the leading
// slash, as destructed_objects() lists names.
string held_name;

// The lines of a text (the last one may lack its newline).
string *lines(string text) {
    string *result = ({ });
    int at;
    // strsrch() gives -1 when no newline is left, which ends the loop. A blank line gives at = 0
    // and text[0..-1], which is "", so it keeps its place in the result; status_report() relies on
    // that for l[2].
    while ((at = strsrch(text, "\n")) >= 0) {
        result += ({ text[0..at - 1] });
        text = text[at + 1..];
    }
    // A text that ends in a newline leaves "" here and gets no extra item: "a\nb\n" and "a\nb"
    // both give two lines, and "" gives an empty array.
    if (text != "")
        result += ({ text });
    return result;
}

// Every line matches its pattern, and there are as many lines as patterns.
void expect_lines(string text, string *patterns, string what) {
    string *got = lines(text);
    int i;
    expect_eq(sizeof(got), sizeof(patterns), what + ": the number of lines");
    // Stops at the shorter of the two arrays, so a wrong number of lines is reported above without
    // an index out of range here.
    for (i = 0; i < sizeof(got) && i < sizeof(patterns); i++)
        expect(sizeof(regexp(({ got[i] }), patterns[i])),
               what + ": line " + (i + 1) + " is " + patterns[i] + ", not " + got[i]);
}

// The headings come in this order in the text.
void expect_in_order(string text, string *headings, string what) {
    int from;
    foreach (string h in headings) {
        // The search starts behind the previous heading, so at counts from there and not from the
        // start of the text. With from = 10, a heading of 2 characters found at 3 moves from to
        // 15. A heading that is not found leaves from alone, and the next ones are still looked
        // for.
        int at = strsrch(text[from..], h);
        expect(at >= 0, what + ": " + h + " in its place");
        if (at >= 0)
            from += at + sizeof(h);
    }
}

// The figures change from run to run, so the patterns pin the layout and only those values that
// are fixed here, such as 0 interactives.
void status_report() {
    string text, *l;
    int total;
    // Declared mixed so that the wrong type gets past the compiler and the efun's own check at run
    // time raises the error.
    mixed not_an_object = "x";

    expect_lines(mud_status(0), ({
        "^Sentences:\t\t\t +[0-9]+ +[0-9]+$",
        "^Objects:\t\t\t +[0-9]+ +[0-9]+ \\( +[0-9]+ dangling\\)$",
        "^Prog blocks:\t\t\t +[0-9]+ +[0-9]+$",
        "^Arrays:\t\t\t\t +[0-9]+ +[0-9]+$",
        "^Mappings:\t\t\t +[0-9]+ +[0-9]+$",
        "^Mappings\\(nodes\\):\t\t +[0-9]+$",
        "^Interactives:\t\t\t +0 +0$",
        "^Obj table overhead:\t\t +[0-9]+ +[0-9]+$",
        "^All strings:\t\t\t +[0-9]+ +[0-9]+ \\+ [0-9]+ overhead$",
        "^call out:\t\t\t +[0-9]+ +[0-9]+ \\(current length [0-9]+\\)$",
        "^\t\t\t\t\t --------$",
        "^Total:\t\t\t\t\t +[0-9]+$" }), "mud_status(0)");
    // The total is memory_info()'s; they differ only by the report's own
    // text, which was still growing when its total was taken.
    text = mud_status(0);
    // Taken directly after the report and before lines() splits it: the pieces are new strings and
    // would add to the memory in use.
    total = memory_info();
    l = lines(text);
    // l[<1] is the "Total:" line. [7..] drops that word and the first tab, which leaves white
    // space and the digits for to_int().
    total -= to_int(l[<1][7..]);
    // The slack is the report's length plus 64 bytes either way: a text of 700 characters allows a
    // difference from -764 to 764.
    expect(total >= -sizeof(text) - 64 && total <= sizeof(text) + 64,
           "mud_status(0) totals what memory_info() does, but for its own text: " + total);

    text = mud_status(1);
    l = lines(text);
    expect_eq(l[0], "Open-file-test succeeded.", "mud_status(1): the open-file test");
    // A file_size() of -1 means that there is no such file.
    expect_eq(file_size("/.orvex_test_file"), -1, "the test file is gone again");
    expect(sizeof(regexp(({ l[1] }), "^current working directory: /.*/mudlib$")),
           "mud_status(1): the working directory is the mudlib");
    expect_eq(l[2], "", "a blank line after it");
    expect_same(l[3..4], ({ "add_message statistics", "------------------------------" }),
              "mud_status(1): the add_message heading");
    expect(sizeof(regexp(({ l[5] }), "^Calls to add_message: [0-9]+   Packets: [0-9]+   "
                                      "Average packet size: [0-9]+\\.[0-9][0-9][0-9][0-9][0-9][0-9]$")),
           "mud_status(1): the add_message counts, " + l[5]);
    // The leading "\n\n" of each heading demands a blank line before it, and the search order
    // demands this sequence of sections.
    expect_in_order(text, ({ "\n\nHash table of living objects:\n",
                             "\n\nFunction cache information\n",
                             "\n\nSwap information:\n",
                             "\n\nObject name hash table status:\n",
                             "\n\nHeart beat information:\n",
                             "\n\nAll strings:\n",
                             "\n\nCall out information:\n" }),
                    "mud_status(1)");
    // A range gives a string, so this compares with "\n"; text[<1] alone would be a character
    // code.
    expect_eq(text[<1..], "\n", "mud_status(1) ends with the call-out lines");

    expect_lines(cache_stats(), ({
        "^Function cache information$",
        "^-------------------------------$",
        "^% cache hits: +[0-9]+\\.[0-9][0-9]$",
        "^call_others: +[0-9]+$",
        "^cache hits: +[0-9]+$",
        "^cache size:       +4096$",
        "^slots used: +[0-9]+$",
        "^% slots used: +[0-9]+\\.[0-9][0-9]$",
        "^collisions: +[0-9]+$",
        "^% collisions: +[0-9]+\\.[0-9][0-9]$" }), "cache_stats");
    expect_eq(malloc_status(), "Using system malloc.\n", "malloc_status");
    expect_eq(catch(memory_info(not_an_object)),
              "*Bad argument 1 to memory_info()\nExpected: object Got: \"x\".\n",
              "memory_info of a string");
}

void system_tables() {
    string *l = lines(dump_file_descriptors());
    expect_same(l[0..1], ({ "Fd  Device Number  Inode   Mode    Uid    Gid      Size",
                          "--  -------------  -----  ------  -----  -----  ----------" }),
              "dump_file_descriptors: the heading");
    // regexp() on an array returns the items that match. As many matches as there are lines after
    // the two of the heading means that no line is malformed.
    expect_eq(sizeof(regexp(l[2..], "^[ 0-9][0-9] +[0-9a-f]+ +[0-9]+  [dcbfpls?] +[0-7]+ +[0-9]+ "
                                    "+[0-9]+ +-?[0-9]+$")),
              sizeof(l) - 2, "dump_file_descriptors: one line per descriptor");
    // Descriptors are padded to two columns, so " 0 " at the start of a line matches descriptor 0
    // but not 10.
    expect_eq(sizeof(regexp(l, "^ 0 ")), 1, "dump_file_descriptors: descriptor 0 is open");

    // No program is translated to C in this server: the heading alone.
    expect_eq(vyn_info(), sprintf("%30s  Loaded  Using compiled program\n", "Program"), "vyn_info");

    // The order of a mapping's keys is not defined, so they are sorted upwards before the
    // comparison.
    expect_same(sort_array(keys(network_stats()), 1),
                ({ "incoming packets sockets", "incoming packets total", "incoming volume sockets",
                   "incoming volume total", "outgoing packets sockets", "outgoing packets total",
                   "outgoing volume sockets", "outgoing volume total" }),
                "network_stats without ports: the eight totals");
}

void configuration() {
    mixed *cases = ({
        ({ 0, "Orvex Script Tests" }),  // name
        ({ 7, "/secure/master" }),      // master file
        ({ 12, "What?" }),              // default fail message
        ({ 14, "" }),                   // mud ip: not configured
        ({ 21, 1000 }),                 // evaluator stack size: fixed
        ({ 23, 200000 }),               // maximum evaluation cost
        ({ 29, 200000 }),               // maximum string length
        ({ 38, 0 }),                    // fd6 kind: none
    });
    foreach (mixed *c in cases)
        expect_eq(get_config(c[0]), c[1], "get_config(" + c[0] + ")");
    expect(stringp(get_config(14)) && intp(get_config(15)), "slot 14 is a string, 15 a number");
    // The values next to the valid slots: 38 is still read in the table above, 39 already fails,
    // and so does -1.
    foreach (int bad in ({ -1, 39, 1000 }))
        expect_eq(catch(get_config(bad)), "*Bad argument to get_config()\n",
                  "get_config(" + bad + ")");
}

void reference_counts() {
    mixed *a = ({ 1 }), *shared;
    mapping m = ([ ]), m2;
    function f = (: 1 :);
    buffer b = allocate_buffer(2);
    object ob = clone_object(P "victim");

    // The expected counts leave out the reference that the argument of refs() itself holds during
    // the call.
    expect_eq(refs(a), 1, "refs of an array in one variable");
    // Assigning an array or a mapping shares it and copies nothing, so the one value now has two
    // references.
    shared = a;
    expect_eq(refs(a), 2, "and in two");
    m2 = m;
    expect_eq(refs(m), 2, "refs of a mapping in two variables");
    expect_eq(refs(f), 1, "refs of a function pointer");
    expect_eq(refs(b), 1, "refs of a buffer");
    expect_eq(refs(ob), 2, "refs of a clone: its own and the variable's");
    // Values for which refs() has no count to give, strings among them, yield -1 and no error.
    foreach (mixed x in ({ 5, "text", 1.5, 0 }))
        expect_eq(refs(x), -1, sprintf("refs of %O", x));
    destruct(ob);
}

void destructed() {
    object ob = clone_object(P "victim");
    // The name has to be read while the object still exists. [1..] cuts the leading slash, so
    // "/test/status/victim#5" would become "test/status/victim#5".
    held_name = file_name(ob)[1..];
    // This reference outlives the function, unlike ob, and keeps the destructed object in memory
    // for after_a_pass().
    held = ({ ob });
    destruct(ob);
    // Destructed objects stay on their first list until the main loop passes.
    foreach (mixed *e in destructed_objects())
        expect(e[0] != held_name, "not dangling before a pass");
}

// Needs destructed() to have run and the main loop to have passed since then, so run() does not
// call it.
void after_a_pass() {
    mixed *entry;
    foreach (mixed *e in destructed_objects()) {
        expect(sizeof(e) == 2 && stringp(e[0]) && intp(e[1]) && e[1] > 0,
               sprintf("a dangling object's entry: %O", e));
        if (e[0] == held_name)
            entry = e;
    }
    // entry is still 0 if no name matched, which fails here too. The count of 1 is the item in
    // held; the local variable of destructed() is long gone.
    expect_same(entry, ({ held_name, 1 }), "the destructed object that the array holds");
    held = 0; // its last reference
    foreach (mixed *e in destructed_objects())
        expect(e[0] != held_name, "gone with its last reference");
}

void profiles() {
    object ob = clone_object(P "profiled");
    mapping by_name = ([ ]);

    ob->tick();
    ob->tick();
    ob->tick();
    foreach (mapping f in function_profile(ob)) {
        expect_same(sort_array(keys(f), 1), ({ "calls", "children", "name", "self" }),
                    "a profile entry's keys");
        expect(f["self"] >= 0 && f["children"] >= 0, "times are not negative");
        // Turns the list of entries into function name to number of calls, so that the checks
        // below do not depend on the order of the entries.
        by_name[f["name"]] = f["calls"];
    }
    expect_same(sort_array(keys(by_name), 1), ({ "create", "tick", "unused" }),
                "one entry per function");
    // The program's profile: create ran for the loaded object and the clone.
    expect_same(({ by_name["create"], by_name["tick"], by_name["unused"] }), ({ 2, 3, 0 }),
                sprintf("calls per function: %O", by_name));
    expect_same(function_profile(load_object(P "empty")), ({ }),
                "the profile of a program without functions");
    // by_name changes its meaning here: it becomes the whole entry of this function. If there were
    // none, it would keep the old mapping, which has no "calls" key, and the check would see 0 and
    // fail.
    foreach (mapping f in function_profile())
        if (f["name"] == "profiles")
            by_name = f;
    expect_eq(by_name["calls"], 1, "the default is this object, whose call is counted");
    destruct(ob);
}

void record() {
    // The order matters: a new object goes to the head of the object list, so newer is first and
    // older second. Loading or cloning anything before the dumps below would shift both.
    object older = clone_object(P "profiled"), newer = clone_object(P "profiled");
    string *l = lines(debug_info(0, newer));

    expect_same(l[0..6], ({ "O_HEART_BEAT      : FALSE", "O_ENABLE_COMMANDS : FALSE",
                          "O_CLONE           : TRUE", "O_VIRTUAL         : FALSE",
                          "O_DESTRUCTED      : FALSE", "O_SWAPPED         : FALSE",
                          "O_ONCE_INTERACTIVE: FALSE" }),
              "debug_info(0): the first flags");
    // These flags may be TRUE or FALSE, so only their names and form are checked, by counting the
    // matching lines.
    expect_eq(sizeof(regexp(l[7..9], "^O_(RESET_STATE     |WILL_CLEAN_UP   |WILL_RESET): (TRUE|FALSE)$")),
              3, "debug_info(0): the other flags");
    expect_eq(sizeof(regexp(l[10..14], "^(next_reset  |time_of_ref |ref         |extra_ref   |"
                                       "swap_num    ): -?[0-9]+$")),
              5, "debug_info(0): the counters");
    expect_same(l[15..], ({ "name        : '" + file_name(newer) + "'",
                          "next_all    : OBJ(" + file_name(older) + ")",
                          "This object is the head of the object list." }),
              "debug_info(0) of the newest object");
    // Position 1 is the second place, as the head counts as 0. What follows older in the list
    // depends on what was loaded before, so l[16] is only matched against a pattern.
    l = lines(debug_info(0, older));
    expect_eq(l[15], "name        : '" + file_name(older) + "'", "debug_info(0): the name");
    expect(sizeof(regexp(({ l[16] }), "^next_all    : OBJ\\(/.+\\)$")), "debug_info(0): the next one");
    expect_same(l[17..], ({ "Previous object in object list: OBJ(" + file_name(newer) + ")",
                          "position in object list:1" }),
              "debug_info(0) of the one before the newest");

    // This dump describes the program that all clones share, so its name has no clone number. The
    // 3 in the function tables agrees with the create, tick and unused that profiles() finds, the
    // 2 variables with the count and word that variables() prints.
    l = lines(debug_info(1, newer));
    expect_eq(sizeof(l), 9, "debug_info(1): nine lines");
    expect_eq(l[1], "Name /test/status/profiled.c", "debug_info(1): the program's name");
    expect(sizeof(regexp(({ l[0] }), "^program ref's [0-9]+$")), "debug_info(1): references");
    expect(sizeof(regexp(({ l[2] }), "^program size [1-9][0-9]*$")), "debug_info(1): the code");
    expect_eq(l[3], "function flags table 3 (6) ", "debug_info(1): the flag table");
    expect(sizeof(regexp(({ l[4] }), "^compiler function table 3 \\([0-9]+\\) $")),
           "debug_info(1): the function table");
    expect(sizeof(regexp(({ l[5] }), "^num strings [0-9]+$")), "debug_info(1): the strings");
    expect_same(l[6..7], ({ "num vars 2 (20)", "num inherits 0 (0)" }), "debug_info(1): the tables");
    expect(sizeof(regexp(({ l[8] }), "^total size [0-9]+$")), "debug_info(1): the block's size");

    // The numbers on either side of the valid kinds 0, 1 and 2.
    foreach (int bad in ({ -1, 3 }))
        expect_eq(catch(debug_info(bad, newer)), "*Bad Argument 1 to debug_info()\n",
                  "debug_info(" + bad + ")");
    destruct(older);
    destruct(newer);
}

void variables() {
    object ob = clone_object(P "profiled"), secret = load_object(P "secret");
    expect_eq(debug_info(2, ob), "count:   5\nword:   \"hi\"\n", "debug_info(2): name and value");
    // tick() adds 1 to this clone's own count. The calls made in profiles() went to another clone,
    // so the value starts from 5 here.
    ob->tick();
    expect_eq(debug_info(2, ob), "count:   6\nword:   \"hi\"\n", "debug_info(2): the values now");
    // The refusal is a plain 0 and not an error, so no catch() is needed.
    expect_eq(debug_info(2, secret), 0, "debug_info(2) of an object the master guards");
    expect_eq(secret->own_variables(), "password:   \"swordfish\"\n",
              "an object may always print its own variables");
    destruct(ob);
}

// The efuns that need an object's program bring a swapped-out one back;
// memory_info swaps it out again.
void swapped_out() {
    object ob = load_object(P "swapped");
    mixed *names = ({ });

    swap(ob);
    // Has to come before debug_info(2): this one reports the state and leaves the object out,
    // while the next one brings it back in.
    expect_eq(debug_info(1, ob), "Swapped\n", "debug_info(1) of a swapped-out object");
    expect_eq(debug_info(2, ob), "count:   7\n", "debug_info(2) of a swapped-out object");
    // Each efun under test leaves the object loaded, so it is swapped out again before the next
    // one.
    swap(ob);
    foreach (mapping f in function_profile(ob))
        names += ({ f["name"] });
    expect_same(sort_array(names, 1), ({ "create", "query_count" }),
                "function_profile of a swapped-out object");
    swap(ob);
    expect(memory_info(ob) > 0, "memory_info of a swapped-out object");
    // debug_info(1) does not load the object, so it can show that memory_info() left it swapped
    // out. The call of query_count() then brings it back, with count still 7.
    expect_eq(debug_info(1, ob), "Swapped\n", "and it is out again");
    expect_eq(ob->query_count(), 7, "its variables kept");
}

// Nobody is connected during the tests: no command giver to trace.
void tracing() {
    expect_eq(trace(0), -1, "trace without a connection");
    expect_eq(trace(255), -1, "changes nothing");
    expect_eq(traceprefix("/std"), 0, "traceprefix without a connection");
    expect_eq(traceprefix(0), 0, "traceprefix(0) without a connection");
}

void run() {
    status_report();
    system_tables();
    configuration();
    reference_counts();
    destructed();
    // Must stay ahead of record() and variables(): they clone the same program, and each new clone
    // would raise the count of create above the 2 that profiles() expects.
    profiles();
    record();
    variables();
    swapped_out();
    tracing();
}
