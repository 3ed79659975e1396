// The reset, clean-up and swap scan as the world sees it: its first walk
// comes with the first heart-beat cycle, resets the objects that are due
// and were used since their create, and goes on after an object's error
// and after a reset that destructs the object next in line. Line numbers,
// swapped out since each compile and swapped out again by the walk, come
// back for the traces of errors.

#define COUNTED "/test/sc/counted"

object due, untouched, later, first, destructs, destructed, raises, after_error, divides;

// A clone of file whose reset is due, used since its create unless
// untouched is set.
object due_clone(string file, int untouched) {
    object ob = new(file);
    if (!untouched)
        ob->touch();
    set_reset(ob, -10);
    return ob;
}

void run() {
    due = due_clone(COUNTED, 0);
    untouched = due_clone(COUNTED, 1);
    later = due_clone(COUNTED, 0);
    set_reset(later, 3600);

    // The walk goes from the newest object to the oldest: destructs comes
    // first and destructs the object after it.
    first = due_clone(COUNTED, 0);
    destructed = due_clone(COUNTED, 0);
    destructs = due_clone(COUNTED, 0);
    destructs->set_victim(destructed);

    after_error = due_clone(COUNTED, 0);
    raises = due_clone("/test/sc/raises", 0);

    divides = load_object("/test/sc/divides");
    expect_eq(catch(divides->divide()), "*Division by zero\n", "an error of a fresh program");
    divides->start();
}

void after_a_pass() {
    mapping frame;

    expect_eq(due->query_resets(), 1, "a due object used since its create is reset");
    expect_eq(untouched->query_resets(), 0, "an untouched one is not");
    expect_eq(later->query_resets(), 0, "nor one whose time has not come");
    expect_eq(destructs->query_resets(), 1, "a reset may destruct the object next in line");
    expect(!objectp(destructed), "which is gone");
    expect_eq(first->query_resets(), 1, "and the walk still reaches the objects after it, once");
    expect(contains(master()->query_errors(), "*reset fails\n"),
           "an error in a reset reaches the master");
    expect_eq(after_error->query_resets(), 1, "and the walk goes on after it");

    foreach (mixed *t in master()->query_traces())
        if (sizeof(t) && t[sizeof(t) - 1]["program"] == "/test/sc/divides.c")
            frame = t[sizeof(t) - 1];
    expect(frame, "the call-out's error left a trace");
    if (!frame)
        return;
    expect_eq(frame["function"], "divide", "of the failing function");
    expect_eq(frame["line"], 7, "with the line of the failing statement");
}
