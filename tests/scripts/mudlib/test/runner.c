// Runs the test areas one after another during preloading, then watches the
// heart-beat objects for a few cycles, writes the summary and shuts the
// driver down.

#define HEART_BEAT_CYCLES 4

string *areas = ({
    "/test/clone", // first: it checks the numbers of a fresh driver's clones
    "/test/language",
    "/test/control",
    "/test/control_optimized",
    "/test/traces",
    "/test/deep_values",
    "/test/constants",
    "/test/load",
    "/test/inherit",
    "/test/virtual",
    "/test/calls",
    "/test/call_cache",
    "/test/appends",
    "/test/efuns",
    "/test/heart_beat",
    "/test/startup",
    "/test/destruct", // last: it replaces the master
});
int cycles;

void run_area(string name) {
    string err;
    set_area(name);
    budget_call(0); // every area starts with a full evaluation budget
    err = catch(name->run());
    expect_eq(err, 0, "the area runs to its end");
}

void preloaded() {
    // Not a foreach: a loop running here would switch the statement-end
    // stack checks off for every area.
    for (int i = 0; i < sizeof(areas); i++)
        run_area(areas[i]);
    set_area("/test/heart_beat");
    "/test/heart_beat"->start();
    set_heart_beat(1); // after the watched objects: each cycle reaches them first
}

void heart_beat() {
    cycles++;
    set_area("/test/heart_beat");
    "/test/heart_beat"->cycle(cycles);
    if (cycles < HEART_BEAT_CYCLES)
        return;
    set_heart_beat(0);
    write(summary() + "\n");
    shutdown(failures() ? 1 : 0);
}
