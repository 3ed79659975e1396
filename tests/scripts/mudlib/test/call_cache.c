// call_other made again and again, as loops make it: every call after the
// first finds its function in the apply cache. Each check runs twice, so
// that the second run is such a call.

void run() {
    object c;
    int i, sum;
    mixed *r;
    string name;

    c = load_object("/test/obj/counter");
    for (i = 0; i < 100; i++)
        sum += c->add(i, 1);
    expect_eq(sum, 5050, "a call in a loop");
    expect_eq(c->query_calls(), 100, "the callee ran each time");
    expect_eq(c->add(1, 2) + c->add(3, 4), 10, "two calls in one expression");
    for (i = 0; i < 2; i++) {
        expect_eq(c->pair(1), 10, "a missing argument is 0");
        expect_eq(c->pair(1, 2, 3), 12, "a surplus argument is dropped");
        expect_eq(c->hello("you"), "hello you", "a string result");
        name = "hel" + "lo";
        expect_eq(call_other(c, name, "me"), "hello me", "a name made at run time");
        expect_eq(c->caller(), this_object(), "previous_object in the callee");
        expect_eq(c->me(), c, "this_object in the callee");
        expect_eq(previous_object(), find_object("/test/runner"), "and here again the runner");
        expect_eq(c->hidden(), 0, "a protected function stays out of reach");
        expect_eq(catch(c->divide(0)), "*Division by zero\n", "an error in the callee");
        expect_eq(c->divide(5), 2, "the next call after an error");
        expect_eq(clone_object("/test/obj/counter")->vanish(), 7,
                  "a callee that destructs its own object");
        r = c->both("a", ({ 1 }));
        expect_eq(r[0] + r[1][0], "a1", "values go in and come back");
    }
}
