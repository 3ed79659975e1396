// The mapping efuns: allocate_mapping in its three forms, map and filter over
// mappings (also as map_mapping and filter_mapping), unique_mapping; their
// callbacks by pointer and by name, with extra arguments, and callbacks that
// fail or destruct the object they are called in.

inherit "/test/lib/show";

mixed *called = ({ });
// Nothing assigns this, so it stays 0. callback_failures passes it where map expects an object or
// a file name.
int zero;

int plus(mixed k, mixed v) { return k + v; }
int keep_odd(mixed k, mixed v) { return v % 2; }
int parity(int x) { return x % 2; }
// Records each key in call order, so that the order of the callbacks can be checked apart from the
// mapping they build.
mixed logged(mixed k) {
    called += ({ k });
    return k * 10;
}
// Fails only for the value 2; a value of 3 gives 10 / 1 = 10.
int divide(mixed k, mixed v) { return 10 / (v - 2); }

void allocating() {
    // A flat list of pairs, walked two at a time by the loop below. The results are computed while
    // the array is built, so an error in one of them would end the function before any pair is
    // compared. With a repeated key the last value wins: keys 1, 1 with values 10, 20 leave 1: 20.
    mixed *cases = ({
        // result, expected
        allocate_mapping(5), "([ ])",
        allocate_mapping(-3), "([ ])",
        allocate_mapping(({ 1, 2 }), ({ "a", "b" })), "([ 1: \"a\", 2: \"b\" ])",
        allocate_mapping(({ 1, 1 }), ({ 10, 20 })), "([ 1: 20 ])",
        allocate_mapping(({ "x", "y" }), 7), "([ \"x\": 7, \"y\": 7 ])",
        allocate_mapping(({ }), 7), "([ ])",
        allocate_mapping(({ 1, 2 }), (: $1 * 3 :)), "([ 1: 3, 2: 6 ])",
        allocate_mapping(({ 1, 1 }), (: $1 + 4 :)), "([ 1: 5 ])",
    });
    for (int i = 0; i < sizeof(cases); i += 2)
        expect_eq(show(cases[i]), cases[i + 1], "allocate_mapping giving " + cases[i + 1]);

    // The log belongs to the whole object, so it is emptied before the calls that are to be
    // counted.
    called = ({ });
    allocate_mapping(({ 1, 2 }), (: logged :));
    expect_eq(show(called), "({ 1, 2 })", "allocate_mapping calls f(1) then f(2)");
}

void allocating_errors() {
    mixed text = "x", number = 5;
    // Each call is wrapped in a functional so that it runs inside the catch of the loop and not
    // while the array is built. $(text) and $(number) take the value of the local when the
    // functional is made.
    mixed *cases = ({
        (: allocate_mapping($(text)) :),
        "*Bad argument 1 to allocate_mapping()\nExpected: int or array Got: \"x\".\n",
        (: allocate_mapping(({ 1 })) :), "*Bad argument 1 to allocate_mapping()\n",
        (: allocate_mapping($(number), 1) :), "*Bad argument 1 to allocate_mapping()\n",
        (: allocate_mapping(({ 1, 2 }), ({ 1 })) :),
        "*Arrays passed to allocate_mapping() must be the same size\n",
        (: allocate_mapping(({ 1, 2, 3 }), (: 10 / ($1 - 2) :)) :), "*Division by zero\n",
    });
    for (int i = 0; i < sizeof(cases); i += 2)
        expect_eq(catch(evaluate(cases[i])), cases[i + 1], "allocate_mapping error " + cases[i + 1]);
    // The keys of an array can reach the maximum mapping size.
    expect_eq(sizeof(allocate_mapping(allocate(15000, (: $1 :)), 0)), 15000,
              "allocate_mapping up to the maximum mapping size");
}

void mapping_map() {
    mapping m = ([ 1: 2, 3: 4 ]), r;
    object helper = clone_object("/test/lists/helper");
    mixed *cases;

    // The mark must be set before the array below is built, because the map calls run at that
    // moment. Through the clone, add_marks gives 2 + 100 + 5 = 107 for key 1. The case that names
    // the file reaches the blueprint instead, whose own mark is 0, so the values come back as they
    // were.
    helper->set_mark(100);
    cases = ({
        map(m, (: $1 + $2 :)), "([ 1: 3, 3: 7 ])",
        map(m, (: $2 * $3 + $4 :), 10, 1), "([ 1: 21, 3: 41 ])",
        map(m, "plus"), "([ 1: 3, 3: 7 ])",
        map_mapping(m, "plus"), "([ 1: 3, 3: 7 ])",
        map(m, "add_marks", helper, 5), "([ 1: 107, 3: 109 ])",
        map(m, "add_marks", "/test/lists/helper", 0), "([ 1: 2, 3: 4 ])",
        map(m, "no_such_function"), "([ 1: 2, 3: 4 ])",
        map(([ ]), "plus"), "([ ])",
        map(([ "a": ({ 1 }) ]), (: $2 + ({ 2 }) :)), "([ \"a\": ({ 1, 2 }) ])",
    });
    for (int i = 0; i < sizeof(cases); i += 2)
        expect_eq(show(cases[i]), cases[i + 1], "map over a mapping giving " + cases[i + 1]);
    // Only the clone's two calls are in this list. The call made through the file name was
    // recorded by the blueprint, which has its own variables.
    expect_eq(show(helper->query_calls()), "({ 1, 3 })", "a callback in another object");
    expect_eq(show(m), "([ 1: 2, 3: 4 ])", "the mapping of a variable is not changed");

    // The callback returns the values unchanged, so r equals m until the next line writes to it.
    // If map handed back m itself, that write would turn m[1] into 99.
    r = map(m, (: $2 :));
    r[1] = 99;
    expect_eq(m[1], 2, "the result is a copy");
    // A mapping literal is changed in place; the result is still right.
    expect_eq(show(map(([ 5: 6 ]), (: $1 * $2 :))), "([ 5: 30 ])", "map of a literal");
    // Nested maps keep their own callbacks.
    expect_eq(show(map(([ 1: 1, 2: 2 ]), (: map(([ $1: $2 ]), (: $2 * 100 :)) :))),
              "([ 1: ([ 1: 100 ]), 2: ([ 2: 200 ]) ])", "a map inside a map's callback");
    destruct(helper);
}

void filtering() {
    mapping m = ([ 1: 1, 2: 0, 3: 3, 4: 4 ]);
    // Indexing a missing key gives the undefined form of 0. filter must count it as false like a
    // plain 0, though it counts the float 0.0 as true and keeps every entry.
    mixed undefined = ([ ])["none"];
    // Only the callback's answer decides, not the value of the entry: comparing the key with the
    // extra argument 2 keeps 2: 0. A callback name that does not exist drops everything here,
    // whereas map leaves the values alone.
    mixed *cases = ({
        filter(m, (: $2 :)), "([ 1: 1, 3: 3, 4: 4 ])",
        filter(m, "keep_odd"), "([ 1: 1, 3: 3 ])",
        filter_mapping(m, "keep_odd"), "([ 1: 1, 3: 3 ])",
        filter(m, (: $1 == $3 :), 2), "([ 2: 0 ])",
        filter(m, (: 0.0 :)), "([ 1: 1, 2: 0, 3: 3, 4: 4 ])",
        filter(m, (: $(undefined) :)), "([ ])",
        filter(m, "no_such_function"), "([ ])",
        filter(([ ]), (: 1 :)), "([ ])",
    });
    for (int i = 0; i < sizeof(cases); i += 2)
        expect_eq(show(cases[i]), cases[i + 1], "filter over a mapping giving " + cases[i + 1]);
    expect_eq(show(m), "([ 1: 1, 2: 0, 3: 3, 4: 4 ])", "filter leaves its argument alone");
}

void unique() {
    object a = clone_object("/test/lists/helper"), b = clone_object("/test/lists/helper");
    mapping r;
    // The callback's answer becomes the key, and the items that gave it are collected under it.
    // With the extra argument 10, "a" gives 1 + 10 = 11 and both longer strings give 12. show
    // sorts mapping entries but not arrays, so these cases also fix the order inside a group: the
    // last item comes first.
    mixed *cases = ({
        unique_mapping(({ 1, 2, 3, 4 }), "parity"), "([ 0: ({ 4, 2 }), 1: ({ 3, 1 }) ])",
        unique_mapping(({ 1, 2, 3, 4 }), (: $1 % 2 :)), "([ 0: ({ 4, 2 }), 1: ({ 3, 1 }) ])",
        unique_mapping(({ 1, 2, 3 }), "no_such_function"), "([ ])",
        unique_mapping(({ }), "parity"), "([ ])",
        unique_mapping(({ "a", "bb", "cc" }), (: sizeof($1) + $2 :), 10),
        "([ 11: ({ \"a\" }), 12: ({ \"cc\", \"bb\" }) ])",
        // strings made apart are one key
        unique_mapping(({ 1, 2, 3 }), (: "k" + ($1 % 2) :)),
        "([ \"k0\": ({ 2 }), \"k1\": ({ 3, 1 }) ])",
        // a float and an integer of the same value are two keys
        unique_mapping(({ 1, 2 }), (: $1 == 1 ? 1 : 1.0 :)), "([ 1.000000: ({ 2 }), 1: ({ 1 }) ])",
        unique_mapping(({ 1, 2, 3 }), "add_mark", a, 0), "([ 1: ({ 1 }), 2: ({ 2 }), 3: ({ 3 }) ])",
    });
    for (int i = 0; i < sizeof(cases); i += 2)
        expect_eq(show(cases[i]), cases[i + 1], "unique_mapping giving " + cases[i + 1]);

    r = unique_mapping(({ a, b, a }), (: $1 :));
    expect_eq(sizeof(r), 2, "objects as keys");
    // One number checks both groups: a was listed twice and b once, so 2 * 10 + 1 = 21. Swapped
    // groups would give 12.
    expect_eq(sizeof(r[a]) * 10 + sizeof(r[b]), 21, "each object with its items");
    r = unique_mapping(allocate(3000, (: $1 :)), (: $1 :));
    expect_eq(sizeof(r), 3000, "as many keys as items");
    // Each number is its own key, so the group under 2999 holds just that number.
    expect_eq(r[2999][0], 2999, "and every key is found");
    destruct(a);
    destruct(b);
}

void callback_failures() {
    object helper = clone_object("/test/lists/helper");
    // The value 2 sits under two of the three keys, so divide meets it whatever the traversal
    // order. $(helper) stores the clone when the functional is made, and vanish destructs it
    // during the first callback, while map still has an entry to go.
    mixed *cases = ({
        (: map(([ 1: 2, 2: 3, 3: 2 ]), "divide") :), "*Division by zero\n",
        (: filter(([ 1: 2, 2: 3, 3: 2 ]), "divide") :), "*Division by zero\n",
        (: unique_mapping(({ 1, 2, 3 }), (: 10 / ($1 - 2) :)) :), "*Division by zero\n",
        (: map(([ 1: 2, 2: 3 ]), "vanish", $(helper)) :),
        "*Object destructed during efun callback.\n",
        (: map(([ 1: 2 ]), "plus", $(zero)) :),
        "*Bad argument 3 to map()\nExpected: string or object Got: 0.\n",
        (: filter(([ 1: 2 ]), "plus", "/test/lists/no_such_file") :),
        "*Bad argument 3 to filter()\nExpected: string or object Got: \"/test/lists/no_such_file\".\n",
        (: unique_mapping(({ 1 }), "parity", 7) :),
        "*Bad argument 3 to unique_mapping()\nExpected: string or object Got: 7.\n",
    });
    for (int i = 0; i < sizeof(cases); i += 2)
        expect_eq(catch(evaluate(cases[i])), cases[i + 1], "a failing callback: " + cases[i + 1]);
    // A variable that held a destructed object reads as 0. This also means the clone needs no
    // destruct here, unlike in the functions above.
    expect_eq(objectp(helper), 0, "the callback destructed its object");
}

void run() {
    // This has to come first: allocating_errors builds a mapping of 15000 keys and unique one of
    // 3000.
    budget_call(0); // a fresh budget for the large mappings
    allocating();
    allocating_errors();
    mapping_map();
    filtering();
    unique();
    callback_failures();
}
