// Call-outs: scheduling, lookup and removal by name and by handle, the list
// of pending calls, and (checked by the runner's last heart beat, several
// seconds of real time later) the calls that fell due meanwhile: in due
// order, with their arguments, origin and command giver, the failing ones
// reported and the others run all the same.

#include "call_out_fail.h"

string *ran = ({ });
mixed arrived;          // the argument that was destructed before its call
int arrived_undefined;
string probe_origin;
mixed probe_player, probe_previous;
int probe_levels = -1;
int never;              // handle of a call far in the future

void record(string what) { ran += ({ what }); }
// Arrays compare by their text: == compares them by identity.
string text(mixed v) { return sprintf("%O", v); }
void later() { }
void throws() { throw("thrown"); }

void chain() {
    record("chain");
    call_out("record", 0, "chained"); // due at once: runs in the same pass
}

void probe() {
    probe_origin = origin();
    probe_player = this_player();
    probe_previous = previous_object();
    probe_levels = sizeof(call_stack(0));
}

void got(mixed ob) {
    arrived = ob;
    arrived_undefined = undefinedp(ob);
}

// The entries of call_out_info() for this object.
mixed *mine() {
    mixed *r = ({ });
    foreach (mixed *entry in call_out_info())
        if (entry[0] == this_object())
            r += ({ entry });
    return r;
}

void lookup_and_removal() {
    int h, h2, fh;
    object helper, gone;
    mixed *info;

    h = call_out("later", 70);
    expect(h > 0, "call_out returns a handle");
    expect_eq(find_call_out("later"), 70, "a delay of 70 is 70 right after scheduling");
    expect_eq(find_call_out(h), 70, "also by its handle");
    h2 = call_out("later", 10);
    expect_eq(remove_call_out(h), 70, "the handle removes exactly its call");
    expect_eq(find_call_out(h2), 10, "the other call of the same function stays");
    expect_eq(remove_call_out("later"), 10, "by name: the seconds it had left");
    expect_eq(remove_call_out("later"), -1, "nothing pending any more");
    expect_eq(remove_call_out(h), -1, "nor by the handle");
    expect_eq(find_call_out("no_such"), -1, "find_call_out of nothing pending");

    h = call_out("later", 2147483647);
    expect_eq(find_call_out(h), 2147483647, "the largest delay, without overflow");
    expect_eq(remove_call_out(h), 2147483647, "and removed again");
    h = call_out("later", -10);
    expect_eq(find_call_out(h), 0, "a negative delay counts as 0");
    remove_call_out(h);

    h = call_out("later", 50);
    fh = call_out((: later :), 60);
    info = mine();
    expect_eq(count(info), 2, "call_out_info lists the pending calls");
    foreach (mixed *entry in info) {
        if (entry[1] == "later")
            expect_eq(entry[2], 50, "a named call with its seconds left");
        else
            expect_eq(text(entry[1..2]), text(({ "<function>", 60 })), "a function pointer's call");
    }

    // Handles are serial numbers: another object can neither see nor
    // cancel the calls they name.
    helper = clone_object("/test/co/helper");
    expect_eq(helper->find(h), -1, "another object's handle is not found");
    expect_eq(helper->remove(h), -1, "nor removed");
    expect_eq(find_call_out(h), 50, "the call stays pending");
    expect_eq(remove_call_out(fh), 60, "a function pointer's call removed by its handle");
    remove_call_out(h);

    expect_eq(helper->schedule_two(), 2, "two calls in the helper");
    expect_eq(helper->remove_all(), 0, "remove_call_out() without an argument gives 0");
    expect_eq(helper->find_name("tick"), -1, "and removed every call of the object");

    gone = clone_object("/test/co/helper");
    gone->schedule_report(this_object());
    destruct(gone);
    foreach (mixed *entry in call_out_info())
        if (!entry[0])
            ran += ({ "call_out_info listed a destructed object" });
    expect_eq(clone_object("/test/co/helper")->schedule_after_destruct(), 0,
              "call_out in a destructed object schedules nothing and gives 0");
    destruct(helper);
}

// Calls due over the next seconds; finish() checks what ran.
void schedule_timed() {
    object arg;

    call_out("record", 3, "three");
    call_out("record", 1, "one");
    call_out("record", 0, "zero");
    call_out("record", -5, "negative");
    call_out("record", 1, "one again");
    call_out((: record, "pointer" :), 2);
    call_out("fails", 0);
    call_out("throws", 0);
    call_out("probe", 0);
    call_out("chain", 0);
    arg = clone_object("/test/obj/plain");
    call_out("got", 1, arg);
    destruct(arg);
    never = call_out("record", 100, "never");
}

void run() {
    lookup_and_removal();
    schedule_timed();
}

// Called by the runner's last heart beat.
void finish() {
    mixed *trace;
    mapping frame;
    int left;

    expect_eq(text(ran), text(({ "zero", "negative", "chain", "chained", "one", "one again",
                                 "pointer", "three" })),
              "the calls ran in due order, those due together in the order made");
    expect_eq(arrived, 0, "an object destructed before the call arrives as 0");
    expect(arrived_undefined, "as the undefined zero");
    expect_eq(probe_origin, "internal", "origin() in a call-out");
    expect_eq(probe_player, 0, "no command giver: none when it was made, and no commands here");
    expect_eq(probe_previous, 0, "the driver made the call");
    expect_eq(probe_levels, 1, "call_stack(0) in a function the driver called has one level");
    left = find_call_out(never);
    expect(left > 0 && left < 100, "a later call is still pending, its time counting down");
    expect_eq(find_call_out("record"), left, "by name too");

    expect(contains(master()->query_errors(), "*Division by zero\n"),
           "a call-out's error reaches the master");
    expect(contains(master()->query_errors(), "*Throw with no catch.\n"),
           "a throw without a catch in a call-out is an error");
    trace = 0;
    foreach (mixed *t in master()->query_traces())
        if (sizeof(t) && t[sizeof(t) - 1]["function"] == "fails")
            trace = t;
    expect_eq(sizeof(trace), 1, "the trace of a call-out's error: the call alone");
    if (!trace)
        return;
    frame = trace[0];
    expect_eq(frame["file"], "/test/call_out_fail.h", "the file of the failing line: the include");
    expect_eq(frame["line"], 6, "and the line within it");
    expect_eq(frame["program"], "/test/call_out.c", "the program");
    expect_eq(frame["object"], this_object(), "the object");
    expect(undefinedp(frame["arguments"]) && undefinedp(frame["locals"]),
           "no argument or local values unless the configuration asks for them");
}
