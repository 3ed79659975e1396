// Runs the test areas one after another during preloading, then watches the
// heart-beat objects for a few cycles, checks the call-outs that fell due
// meanwhile, writes the summary and shuts the driver down.

#define HEART_BEAT_CYCLES 4

string *areas = ({
    "/test/clone", // first: it checks the numbers of a fresh driver's clones
    "/test/language",
    "/test/control",
    "/test/control_optimized",
    "/test/deep_values",
    "/test/constants",
    "/test/load",
    "/test/inherit",
    "/test/virtual",
    "/test/calls",
    "/test/call_cache",
    "/test/appends",
    "/test/efuns",
    "/test/connections",
    "/test/files",
    "/test/save",
    "/test/sprintf",
    "/test/regexp",
    "/test/mappings",
    "/test/arrays",
    "/test/object_lists",
    "/test/sscanf",
    "/test/parse_command",
    "/test/strings",
    "/test/math",
    "/test/colour",
    "/test/explode",
    "/test/types",
    "/test/introspection",
    "/test/heart_beat",
    "/test/call_out",
    "/test/shadows",
    "/test/programs",
    "/test/dump",
    "/test/utilities",
    "/test/startup",
    "/test/verbs",
    "/test/environment",
    "/test/objects",
    "/test/messages",
    "/test/crypt",
    "/test/replace",
    "/test/scan",
    "/test/swap",
    "/test/status",
    "/test/destruct", // last: it replaces the master
});
// Areas with checks that must wait until the main loop has passed (and
// released the objects destructed before): after_a_pass() runs in the
// second heart-beat cycle (the first one comes before the main loop).
string *after_a_pass = ({ "/test/verbs", "/test/call_cache", "/test/replace", "/test/scan",
                          "/test/swap", "/test/status", "/test/introspection" });
int cycles;

// Calls fun of the area name: 1 when the area has it and it ran to its end.
// A missing function would otherwise pass unseen: calling it answers 0.
// Each area starts with a fresh evaluation budget: the areas run in one
// call, and none may run out for the work of the areas before it.
int call_area(string name, string fun) {
    string err;
    set_area(name);
    budget_call(0);
    err = catch(load_object(name));
    if (err) {
        expect_eq(err, 0, "the area loads");
        return 0;
    }
    if (!function_exists(fun, find_object(name))) {
        expect(0, "the area defines " + fun + "()");
        return 0;
    }
    budget_call(0); // every area starts with a full evaluation budget
    err = catch(call_other(name, fun));
    expect_eq(err, 0, fun + "() runs to its end");
    return !err;
}

// An area that ran to the end of its run() says so with an "area ended:"
// line; run_scripts.sh checks those lines against the area files.
void run_area(string name) {
    if (call_area(name, "run"))
        write("area ended: " + name + "\n");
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
    if (cycles == 2)
        foreach (string name in after_a_pass)
            call_area(name, "after_a_pass");
    if (cycles < HEART_BEAT_CYCLES)
        return;
    set_heart_beat(0);
    set_area("/test/call_out");
    expect_eq(catch("/test/call_out"->finish()), 0, "the call-out checks run to their end");
    write(summary() + "\n");
    shutdown(failures() ? 1 : 0);
}
