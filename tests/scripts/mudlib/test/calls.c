// call_other on objects, names and arrays; previous_object; this_object.

void run() {
    object target, gone;
    mixed *r;

    // The blueprint and not a clone, so it is the same object that the path "/test/obj/target"
    // names in the calls below.
    target = load_object("/test/obj/target");
    r = target->echo(1, "two");
    expect_eq(count(r), 2, "call_other passes its arguments");
    expect_eq(r[1], "two", "in order");
    r = call_other(target, ({ "echo", "a", "b" }), "c");
    expect_eq(count(r), 3, "an array names the function and its first arguments");
    expect_eq(r[0], "a", "the array's arguments come first");
    expect_eq(r[2], "c", "then the call's own");
    expect_eq(call_other("/test/obj/target", "name"), "/test/obj/target", "a target given by name");
    expect_eq(target->no_such_function(), 0, "a function the object lacks gives 0");
    expect_eq(target->secret(), 0, "a protected function is out of reach");

    // A function that is missing gives a quiet 0, but a target that is missing raises an error,
    // hence the catch.
    expect_eq(catch(call_other("/test/obj/no_such_file", "name")),
              "*call_other() couldn't find object\n", "a target that cannot be loaded");
    expect_eq(catch(call_other(target, ({ }))),
              "*call_other: 1st elem of array for arg 2 must be a string\n",
              "an empty array for the function");

    // Destructed before the array is built, so its place holds 0. The results must still line up
    // with the targets, one for one.
    gone = clone_object("/test/obj/target");
    destruct(gone);
    r = call_other(({ target, 5, gone }), "name");
    expect_eq(count(r), 3, "call_other on an array gives one result per element");
    expect_eq(r[0], "/test/obj/target", "an object's result");
    expect_eq(r[1], 0, "a number gives 0");
    expect_eq(r[2], 0, "a destructed object gives 0");

    expect_eq(this_object(), find_object("/test/calls"), "this_object");
    expect_eq(target->who_called(), this_object(), "previous_object is the caller");
    expect_eq(previous_object(), find_object("/test/runner"), "and here the runner");
    // The list is seen from inside the target, one call deeper than here: r[0] is this object,
    // r[1] is what previous_object() gives here, and so r[2] matches previous_object(1).
    r = target->all_callers();
    expect_eq(r[0], this_object(), "previous_object(-1) starts with the caller");
    expect_eq(r[1], find_object("/test/runner"), "then the caller's caller");
    expect_eq(previous_object(1), r[2], "previous_object(1) is one further back");
    expect_eq(previous_object(50), 0, "beyond the call depth there is nobody");
    expect_eq(catch(previous_object(-2)), "*Illegal negative argument to previous_object()\n",
              "previous_object below -1");
    // A fresh clone, because the function destructs the object it runs in; the value it returns
    // must still arrive.
    expect_eq(clone_object("/test/obj/target")->self_destruct(), 42,
              "a function goes on after destructing its own object");
}
