// The efuns over types, arrays and the driver's state that the benchmarks
// rely on: allocate, sizeof, objectp, undefinedp, sort_array, the
// evaluation budget, rusage, memory_info and debug_message.

// The items of an array joined by commas.
string show(mixed *a) {
    string s = "";
    foreach (mixed x in a) {
        if (s != "")
            s += ",";
        // Adding to an empty string turns each item into text; a float gets six decimals, so -1.0
        // shows as -1.000000.
        s += "" + x;
    }
    return s;
}

// How many items from the start are in ascending order.
int ascending_run(mixed *a) {
    int i;
    // Equal neighbours count as ascending: for 1, 2, 2, 1 the loop stops at index 3, the first
    // item below the one before it, and 3 is the answer.
    for (i = 1; i < sizeof(a) && a[i - 1] <= a[i]; i++)
        ;
    // The loop starts at 1, so without this test an empty array would report a run of one item.
    return sizeof(a) ? i : 0;
}

// A negative result places a before b, so shorter strings come first.
int by_length(string a, string b) { return sizeof(a) - sizeof(b); }
int reversed(int a, int b) { return b - a; }
// Kept outside the function so that the count lasts from one comparison to the next; sorting()
// sets it to 0 before use.
int calls;
int counted(int a, int b) {
    calls++;
    return a - b;
}

void sizes() {
    mixed *a;

    a = allocate(3);
    expect_eq(sizeof(a), 3, "allocate: its size");
    expect_eq(show(a), "0,0,0", "allocate: zeros");
    expect_eq(show(allocate(2, "x")), "x,x", "allocate with a value");
    // The function gets the index of each slot, so four slots give 0, 1, 4 and 9.
    expect_eq(show(allocate(4, (: $1 * $1 :))), "0,1,4,9", "allocate with a function");
    expect_eq(sizeof(allocate(0)), 0, "allocate(0)");
    expect_eq(catch(allocate(-1)), "*Illegal array size.\n", "allocate of a negative size");
    expect_eq(catch(allocate(65536)), "*Illegal array size.\n", "allocate beyond 65535");
    expect_eq(sizeof("abcd"), 4, "sizeof of a string");
    expect_eq(strlen(""), 0, "strlen of the empty string");
    expect_eq(sizeof(([ 1: 2, 3: 4 ])), 2, "sizeof of a mapping");
    expect_eq(sizeof(5), 0, "sizeof of a number");
}

void objects() {
    object ob;

    ob = clone_object("/test/obj/plain");
    expect_eq(objectp(ob), 1, "objectp of a clone");
    destruct(ob);
    expect_eq(objectp(ob), 0, "objectp of a destructed object");
    expect_eq(objectp(0), 0, "objectp of 0");
    expect_eq(objectp("/test/obj/plain"), 0, "objectp of a string");
    // A missing key gives a zero that carries an undefined mark; it equals 0 but can be told from
    // a zero that was stored.
    expect_eq(undefinedp(([ ])["none"]), 1, "undefinedp of a missing key");
    expect_eq(undefinedp(0), 0, "undefinedp of a plain 0");
}

void sorting() {
    mixed *a;

    expect_eq(show(sort_array(({ 3, 1, 2 }), 0)), "1,2,3", "sort_array ascending");
    expect_eq(show(sort_array(({ 3, 1, 2 }), -1)), "3,2,1", "sort_array descending");
    a = ({ "bb", "a", "ccc" });
    expect_eq(show(sort_array(a, 1)), "a,bb,ccc", "sort_array of strings");
    expect_eq(show(a), "bb,a,ccc", "sort_array leaves its argument alone");
    expect_eq(show(sort_array(({ 2.5, -1.0 }), 0)), "-1.000000,2.500000", "sort_array of floats");
    // Inner arrays are ordered by their first items, which is also why the empty and mixed ones
    // further down are refused.
    expect_eq(sort_array(({ ({ 2 }), ({ 1 }) }), 0)[0][0], 1, "sort_array of arrays");
    expect_eq(show(sort_array(({ "ccc", "a", "bb" }), (: by_length :))), "a,bb,ccc",
              "sort_array by a function");
    expect_eq(show(sort_array(({ 1, 3, 2 }), "reversed")), "3,2,1", "sort_array by a name");
    calls = 0;
    expect_eq(show(sort_array(({ 5, 4, 3, 2, 1 }), (: counted :))), "1,2,3,4,5",
              "sort_array by a counting function");
    // The number of comparisons depends on the sorting method, so only its being above 0 is
    // checked.
    expect(calls > 0, "the function was called");
    // 7919 shares no factor with 1000, so the products modulo 1000 give each number from 0 to 999
    // once, in a scattered order: 0, 919, 838 and so on.
    a = sort_array(allocate(1000, (: ($1 * 7919) % 1000 :)), 1);
    expect_eq(ascending_run(a), 1000, "a thousand integers ascending");
    expect_eq(a[0] + a[999], 999, "from 0 to 999");
    a = sort_array(a, -1);
    // With 999 first and 0 last this is 999 * 1000 + 0; an ascending result would give 999
    // instead.
    expect_eq(a[0] * 1000 + a[999], 999000, "and descending");
    // The numbers 0 to 299 each occur once here too. As text, s99 follows s299, because 9 is
    // greater than 2 at the first place where they differ.
    a = sort_array(allocate(300, (: "s" + ($1 * 7) % 300 :)), 1);
    expect_eq(a[0] + a[1] + a[299], "s0s1s99", "strings in text order");
    a = sort_array(({ 2, ([ ])["none"], 1, 0 }), 1);
    // The sorted items are two zeros, then 1 and 2, so the sum is 1 + 2 * 10.
    expect_eq(a[2] + a[3] * 10, 21, "the undefined zero sorts with the zeros");
    // Either zero may come first, so the check asks that exactly one of the two is marked
    // undefined.
    expect_eq(undefinedp(a[0]) + undefinedp(a[1]), 1, "and stays undefined");
    expect_eq(catch(sort_array(({ 1, 1.0 }), 0)),
              "*built-in sort_array() can only handle homogeneous arrays of "
              "strings/ints/floats/arrays\n",
              "sort_array of mixed types");
    expect_eq(catch(sort_array(({ ({ 1 }), ({ }) }), 0)),
              "*Illegal to have empty array in array for sort_array()\n",
              "sort_array of an empty inner array");
    expect_eq(catch(sort_array(({ ({ 1 }), ({ 1.0 }) }), 0)),
              "*sort_array() cannot handle arrays of arrays whose 1st elems\n"
              "aren't strings/ints/floats\n",
              "sort_array of inner arrays of mixed types");
}

void budget() {
    int before, after, limit;

    limit = max_eval_cost();
    before = eval_cost();
    // Reading the cost uses up budget itself, so the second reading must be lower even with
    // nothing in between.
    after = eval_cost();
    expect(after < before, "the budget goes down as code runs");
    // Only the master and the simul_efun object may refill or change the
    // budget; the test world's simul_efun object passes the calls on.
    expect_eq(catch(reset_eval_cost()),
              "*Only the master and the simul_efun object may change the evaluation budget.\n",
              "reset_eval_cost from an ordinary object");
    expect_eq(catch(set_eval_limit(5000)),
              "*Only the master and the simul_efun object may change the evaluation budget.\n",
              "set_eval_limit from an ordinary object");
    expect_eq(max_eval_cost(), limit, "a refused change leaves the limit");
    expect_eq(budget_call(0), limit, "reset_eval_cost returns the limit");
    expect(eval_cost() > after, "reset_eval_cost gives a fresh budget");
    expect_eq(budget_call(5000), 5000, "set_eval_limit returns the new limit");
    expect_eq(max_eval_cost(), 5000, "the new limit is kept");
    // The smallest integer is written as a subtraction because 2147483648 does not fit a 32-bit
    // int. Zero is left out, since budget_call(0) refills the budget.
    foreach (int bad in ({ -2, -5000, -2147483647 - 1 }))
        expect_eq(catch(budget_call(bad)), "*Bad Argument 1 to set_eval_limit()\n",
                  "a limit below 1: " + bad);
    expect_eq(max_eval_cost(), 5000, "a refused limit leaves the old one");
    // Without this the rest of the test would go on under the limit of 5000.
    budget_call(limit);
}

// An object variable, because memory_info(this_object()) is to count it; a local would not belong
// to the object's data.
string held;

void driver_state() {
    mapping m;
    int before;

    m = rusage();
    expect_eq(sizeof(m), 16, "rusage has 16 entries");
    // With the count right, each name found means no other name is there.
    foreach (string key in ({ "utime", "stime", "maxrss", "ixrss", "idrss", "isrss", "minflt",
                              "majflt", "nswap", "inblock", "oublock", "msgsnd", "msgrcv",
                              "nsignals", "nvcsw", "nivcsw" }))
        expect(!undefinedp(m[key]) && m[key] >= 0, "rusage has a count named " + key);
    expect(m["maxrss"] > 0, "rusage has the peak resident size");
    expect(m["minflt"] > 0, "rusage has the page faults of loading the driver");
    expect(memory_info() > 0, "memory_info of the driver");
    // Measured before the assignment, so the difference shows the new string and must be at least
    // its 1000 characters.
    before = memory_info(this_object());
    held = repeat("x", 1000);
    expect(memory_info(this_object()) - before >= 1000, "memory_info counts what variables hold");
    debug_message("efuns area: a debug message");
}

void run() {
    sizes();
    objects();
    sorting();
    budget();
    driver_state();
}
