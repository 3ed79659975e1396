// What the trace of an error shows of the locals: under the optimizer a
// local whose last read moved its value away, and a loop variable by
// reference. The master keeps the innermost frame's locals of each caught
// error (secure/values_master.c); values.config turns the values on.

#pragma optimize

mixed *make() {
    return allocate(3);
}

// The last read of list moves the array away; the array is freed before
// the division fails.
int count(int d) {
    mixed *list = make();
    int n = sizeof(list);
    return n / d;
}

int divide_in_loop(string s, int d) {
    foreach (int ref c in s)
        if (c == 'b')
            return c / d;
    return 0;
}

void run() {
    mixed *locals;

    expect_eq(catch(count(0)), "*Division by zero\n", "an error after a move");
    locals = "/secure/values_master"->query_caught_locals();
    expect_eq(sizeof(locals), 2, "the locals of the failing function");
    expect_eq(locals[0], 0, "a local whose array was moved away shows as 0");
    expect_eq(locals[1], 3, "a moved number keeps its value");
    expect_eq(catch(divide_in_loop("abc", 0)), "*Division by zero\n",
              "an error in a loop by reference over a string");
    expect_eq("/secure/values_master"->query_caught_locals_text(),
              "({ /* sizeof() == 1 */\n  ref:     98\n})",
              "the loop variable shows as a reference to the character");
}
