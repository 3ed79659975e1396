// Heart beats: intervals, the list, and (over a few cycles, driven by the
// runner) calls, errors, runaways and removal during a cycle.

object counter, every_other, runaway, raises, remove_self, after_remove;

// Asks the driver's list and not the interval, so that run() can check that the two agree.
int listed(object ob) {
    return contains(heart_beats(), ob);
}

// Takes one object through its settings in turn; each check depends on the interval set before it.
void run() {
    object ob;

    ob = load_object("/test/hb/switch");
    expect_eq(query_heart_beat(ob), 0, "no heart beat at first");
    ob->enable(-1);
    expect_eq(query_heart_beat(ob), 1, "a negative interval turns it on with 1");
    expect(listed(ob), "heart_beats lists it");
    // The interval is 1 already, so the call must not add to it or restart it with another value.
    ob->enable(-1);
    expect_eq(query_heart_beat(ob), 1, "a negative interval changes nothing once it is on");
    ob->enable(2);
    expect_eq(query_heart_beat(ob), 2, "a positive interval replaces it");
    // In a signed 16-bit field 40000 would turn into -25536, so this value shows a shortened
    // interval at once.
    ob->enable(40000);
    expect_eq(query_heart_beat(ob), 40000, "an interval above 32767 is kept whole");
    ob->enable(0);
    expect_eq(query_heart_beat(ob), 0, "0 turns it off");
    expect(!listed(ob), "heart_beats leaves it out");
    expect_eq(query_heart_beat(), 0, "query_heart_beat of this object by default");
}

// Called during preloading: the watched objects register in this order.
void start() {
    // The order of these loads is the order in the driver's list, because each create turns the
    // heart beat on. cycle() relies on it for its indexes.
    counter = load_object("/test/hb/counter");
    every_other = load_object("/test/hb/every_other");
    runaway = load_object("/test/hb/runaway");
    raises = load_object("/test/hb/raises");
    remove_self = load_object("/test/hb/remove_self");
    after_remove = load_object("/test/hb/after_remove");
    expect_eq(counter->query_count(), 0, "no heart beat runs before the main loop");
}

// Called from the runner's heart beat, at the end of cycle n.
void cycle(int n) {
    string *errors;
    mixed *hb;
    int raised;

    expect_eq(counter->query_count(), n, "interval 1 runs every cycle");
    expect_eq(counter->query_player(), 0, "an object that takes no commands has no command giver");
    // Integer division: after cycle 3 the count is 1.
    expect_eq(every_other->query_count(), n / 2, "interval 2 runs every second cycle");
    expect_eq(runaway->query_calls(), 1, "a runaway heart beat ran once");
    expect_eq(query_heart_beat(runaway), 0, "and was turned off");
    expect_eq(raises->query_count(), n, "an ordinary error keeps the heart beat");
    expect_eq(query_heart_beat(raises), 1, "and its interval");
    expect_eq(remove_self->query_calls(), 1, "a heart beat turned off by itself ran once");
    expect_eq(after_remove->query_count(), n, "the next entry was not skipped");

    hb = heart_beats();
    // The five are counter, every_other, raises, after_remove and the caller of this function;
    // runaway and remove_self have gone. So after_remove moved up to index 3.
    expect_eq(count(hb), 5, "heart_beats lists those that are on");
    expect_eq(hb[0], counter, "in order of registration");
    expect_eq(hb[3], after_remove, "without the ones turned off");
    expect_eq(hb[4], previous_object(), "the runner registered last");

    errors = master()->query_errors();
    // The master's list covers all cycles so far, so raises must be in it n times.
    foreach (object ob in master()->query_error_objects())
        if (ob == raises)
            raised++;
    expect_eq(raised, n, "each error of a heart beat is reported to the master");
    expect(!contains(master()->query_error_objects(), runaway),
           "a runaway is reported without the master");
}
