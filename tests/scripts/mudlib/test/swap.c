// Programs swapped out by the swap efun come back for whatever needs them,
// and no script can tell: calls keep the variables, lookups and inherit
// lists answer as before, and a call-out that fails while its object is
// out leaves a trace with the right line. (Whether a program is out is not
// visible to scripts at all; the unit tests look at that.)

#define SWAPPABLE "/test/sw/swappable"

string text(mixed v) { return sprintf("%O", v); }

void run() {
    object ob = load_object(SWAPPABLE);

    expect_eq(text(ob->compute()), text(({ 41, "swapped 2", 2 })), "before any swap");
    swap(ob);
    expect_eq(text(ob->compute()), text(({ 42, "swapped 2", 2 })),
              "after a swap: the same code, the variables as they were");
    swap(ob);
    expect_eq(function_exists("bump", ob), "/test/sw/part", "a lookup");
    swap(ob);
    expect_eq(text(inherit_list(ob)), text(({ "/test/sw/part.c" })), "the inherit list");
    swap(ob);
    expect_eq(text(ob->compute()), text(({ 43, "swapped 2", 2 })), "and again");
    // Its call-out runs while the program is out.
    ob->fail_later();
    swap(ob);
}

void after_a_pass() {
    mapping frame;
    foreach (mixed *t in master()->query_traces())
        if (sizeof(t) && t[sizeof(t) - 1]["program"] == SWAPPABLE + ".c")
            frame = t[sizeof(t) - 1];
    expect(frame, "the call-out in the swapped object failed and left a trace");
    if (!frame)
        return;
    expect_eq(frame["function"], "divide", "in the failing function");
    expect_eq(frame["line"], 19, "on the line of the failing statement");
}
