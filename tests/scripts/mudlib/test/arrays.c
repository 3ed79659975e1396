// The array and string efuns with callbacks: filter and map over arrays and
// strings (also as filter_array and map_array), unique_array and the
// callbacks of sort_array; callbacks by pointer and by name, with extra
// arguments, nested, failing, or destructing the object they are called in.

inherit "/test/lib/show";

// Never assigned, so it stays 0: the divisor that makes inner_fails raise an error, and the bad
// argument that $(zero) puts into the closures of callback_failures.
int zero;
// Never assigned either; unique_array gets its 0 in place of a callback.
mixed nothing;
// Results of the sorts made inside nested_compare; sorting_callbacks empties it first and then
// reads it.
mixed *seen = ({ });

// A callback result that is no number: map over a string then leaves the character, and sort_array
// takes the two items as equal.
string text() { return "x"; }
int twice(int x) { return 2 * x; }
int is_digit(int c) { return c >= '0' && c <= '9'; }
// 'a' (97) gives 65, 'A'. Anything outside a to z gives 0, which map over a string takes as "leave
// the character", so the "-" of "a-b" survives.
int upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : 0; }
int above(int x, int limit) { return x > limit; }
// Raises an error for 0 only: over ({ 1, 0 }) the first call gives 10 and the second one fails.
int divide(int x) { return 10 / x; }
int by_value(int a, int b) { return a - b; }
int inner_fails(int a, int b) { return a / zero; }
// The inner sort is descending and the outer one ascending, so a callback that leaked from one to
// the other would show in the order of either result.
int nested_compare(int a, int b) {
    // a sort inside the comparator, and one that fails and is caught
    seen += ({ sort_array(({ b, a }), (: $2 - $1 :)) });
    catch(sort_array(({ 2, 1 }), "inner_fails"));
    return a - b;
}

// The character of code c as a string of one character.
string chr(int c) { return sprintf("%c", c); }

// The table alternates a result with its expected text. All the calls run while the table is
// built, so an error in one of them ends the test before the first comparison. Arrays go through
// show, because == would compare them by identity.
void filtering() {
    object helper = clone_object("/test/lists/helper");
    // Looking up a missing key gives the undefined zero, and $(undefined) carries that value into
    // a filter callback, which must count it as false just like a plain 0.
    mixed undefined = ([ ])["none"];
    mixed *cases = ({
        filter(({ 1, 0, 2 }), (: $1 :)), "({ 1, 2 })",
        filter_array(({ 1, 0, 2 }), (: $1 :)), "({ 1, 2 })",
        filter(({ 1, 5, 2, 7 }), "above", this_object(), 2), "({ 5, 7 })",
        filter(({ 1, 5, 2, 7 }), (: $1 > $2 :), 4), "({ 5, 7 })",
        filter(({ 1, 2 }), "no_such_function"), "({ })",
        filter(({ 1, 2 }), (: 0.0 :)), "({ 1, 2 })",
        filter(({ 1, 2 }), (: $(undefined) :)), "({ })",
        filter(({ }), "no_such_function", 5), "({ })",
        filter(({ 3, 4 }), "add_mark", helper, -3), "({ 4 })",
    });
    // Steps over pairs: a row added without its expected text would shift all the pairs after it.
    for (int i = 0; i < sizeof(cases); i += 2)
        expect_eq(show(cases[i]), cases[i + 1], "filter over an array giving " + cases[i + 1]);
    destruct(helper);
}

// The callback gets one character code at a time, and the character stays when the result is not
// 0. The results are strings, so they are compared directly, without show.
void filtering_strings() {
    string s = "a1b2";
    // Two characters above 127 around a plain one. As signed bytes they are 233 - 256 = -23 and
    // 200 - 256 = -56, while "a" is 97, so the test for $1 < 0 drops only the "a".
    string high = chr(233) + "a" + chr(200);
    mixed *cases = ({
        filter(s, "is_digit"), "12",
        filter(s, (: !is_digit($1) :)), "ab",
        filter(s, (: 1 :)), "a1b2",
        filter(s, (: 0 :)), "",
        filter("", (: 1 :)), "",
        filter(s, "no_such_function"), "",
        // characters above 127 arrive as negative numbers
        filter(high, (: $1 < 0 :)), chr(233) + chr(200),
        filter(high, (: $1 == -23 :)), chr(233),
    });
    for (int i = 0; i < sizeof(cases); i += 2)
        expect_eq(cases[i], cases[i + 1], "filter over a string giving " + cases[i + 1]);
    expect_eq(s, "a1b2", "filter leaves the string of a variable alone");
}

// Extra arguments follow the item, so with 10 and 100 the item 1 gives 1 + 10 + 100 = 111. A
// function that does not exist gives 0 for each item and the array keeps its length, where filter
// would come out empty.
void mapping_arrays() {
    mixed *a = ({ 1, 2, 3 });
    mixed *cases = ({
        map(a, (: $1 * 2 :)), "({ 2, 4, 6 })",
        map_array(a, "twice"), "({ 2, 4, 6 })",
        map(a, (: $1 + $2 + $3 :), 10, 100), "({ 111, 112, 113 })",
        map(a, "no_such_function"), "({ 0, 0, 0 })",
        map(({ }), "no_such_function"), "({ })",
        map(a, (: ({ $1 }) :)), "({ ({ 1 }), ({ 2 }), ({ 3 }) })",
        // nested maps keep their own callbacks
        map(({ 1, 2 }), (: map(({ $1, $1 }), (: $1 * 10 :)) :)), "({ ({ 10, 10 }), ({ 20, 20 }) })",
    });
    for (int i = 0; i < sizeof(cases); i += 2)
        expect_eq(show(cases[i]), cases[i + 1], "map over an array giving " + cases[i + 1]);
    // The same array went into several of the maps above, so a map that wrote into its argument
    // would show here.
    expect_eq(show(a), "({ 1, 2, 3 })", "map leaves its argument alone");
}

// The low byte of the callback's result replaces the character, unless it is 0: 'z' + 256 is 378,
// whose low byte is 122, 'z' again, while 256 has a low byte of 0 and changes nothing.
void mapping_strings() {
    string s = "abc";
    // Cloning also loads the blueprint, the object that the row naming the helper by its path
    // calls.
    object helper = clone_object("/test/lists/helper");
    mixed *cases = ({
        map(s, (: $1 + 1 :)), "bcd",
        map(s, "upper"), "ABC",
        map("a-b", "upper"), "A-B", // a result of 0 leaves the character
        map(s, (: text() :)), "abc",
        map(s, (: 'z' + 256 :)), "zzz", // the low byte
        map(s, (: 256 :)), "abc", // a low byte of 0 leaves the character
        map(s, (: $1 + $2 :), 2), "cde",
        map(s, "add_mark", helper, 1), "bcd",
        map(s, "add_mark", "/test/lists/helper", 2), "cde",
        map(s, "no_such_function"), "abc",
        map("", "upper"), "",
        // characters above 127 arrive as numbers 128 to 255
        map(chr(233), (: $1 == 233 ? 'e' : 0 :)), "e",
    });
    helper->set_mark(0);
    for (int i = 0; i < sizeof(cases); i += 2)
        expect_eq(cases[i], cases[i + 1], "map over a string giving " + cases[i + 1]);
    expect_eq(s, "abc", "map leaves the string of a variable alone");
    destruct(helper);
}

// Groups come in the order their first item appears, and items keep their order within a group.
// Items whose result equals the third argument, or 0 when there is none, are left out.
void unique() {
    object a = clone_object("/test/lists/helper"), b = clone_object("/test/lists/helper"),
           c = clone_object("/test/lists/helper");
    mixed *r, *cases;

    // a and c share a mark and b lies between them, so the first group has to collect items that
    // are not neighbours.
    a->set_mark(1);
    b->set_mark(2);
    c->set_mark(1);
    r = unique_array(({ a, b, c }), "query_mark");
    expect(sizeof(r) == 2 && sizeof(r[0]) == 2 && r[0][0] == a && r[0][1] == c, "a group of two");
    expect(sizeof(r[1]) == 1 && r[1][0] == b, "and a group of one");
    r = unique_array(({ a, 5, b, "x" }), "query_mark");
    expect(sizeof(r) == 2 && r[0][0] == a && r[1][0] == b, "items that are not objects are left out");
    b->set_mark(0);
    expect_eq(sizeof(unique_array(({ a, b }), "query_mark")), 1, "a result of 0 is left out");

    // Passing -1 as the value to leave out keeps the group whose result is 0. The results 1 and
    // 1.0 make two groups, 0.0 and -0.0 make one.
    cases = ({
        unique_array(({ 1, 2, 3 }), (: $1 == 2 ? 0 : 1 :)), "({ ({ 1, 3 }) })",
        unique_array(({ 1, 2, 3 }), (: $1 == 2 ? 0 : 1 :), -1), "({ ({ 1, 3 }), ({ 2 }) })",
        unique_array(({ 1, 2, 3 }), (: $1 == 2 ? 0 : 1 :), 1), "({ ({ 2 }) })",
        unique_array(({ 3, 1, 2, 4 }), (: $1 % 2 :), -1), "({ ({ 3, 1 }), ({ 2, 4 }) })",
        unique_array(({ 1, 2, 3 }), (: "k" + ($1 % 2) :)), "({ ({ 1, 3 }), ({ 2 }) })",
        unique_array(({ 1, 2 }), (: $1 == 1 ? "x" : "y" :), "x"), "({ ({ 2 }) })",
        unique_array(({ 1, 2 }), (: $1 == 1 ? 1 : 1.0 :)), "({ ({ 1 }), ({ 2 }) })",
        unique_array(({ 1, 2 }), (: $1 == 1 ? 0.0 : -0.0 :)), "({ ({ 1, 2 }) })",
        unique_array(({ 1, 2 }), (: ({ $1 }) :)), "({ ({ 1 }), ({ 2 }) })",
        unique_array(({ }), (: 1 :)), "({ })",
        unique_array(({ a }), "no_such_function"), "({ })",
    });
    for (int i = 0; i < sizeof(cases); i += 2)
        expect_eq(show(cases[i]), cases[i + 1], "unique_array giving " + cases[i + 1]);
    // The items are 0 to 2999 and the remainders first appear in the order 0, 1, 2, so r[2] holds
    // 2, 5, 8 and so on; its index 999 is 2 + 3 * 999 = 2999.
    r = unique_array(allocate(3000, (: $1 :)), (: $1 % 3 :), -1);
    expect_eq(sizeof(r[0]) + sizeof(r[1]) + sizeof(r[2]), 3000, "a large array in three groups");
    expect_eq(r[2][999], 2999, "the last item in its place");
    // Without the -1 the item 0 would be left out and only 2999 groups would remain.
    r = unique_array(allocate(3000, (: $1 :)), (: $1 :), -1);
    expect_eq(sizeof(r), 3000, "and in as many groups as items");
    destruct(a);
    destruct(b);
    destruct(c);
}

void sorting_callbacks() {
    // Emptied so that seen[0] comes from the sort that follows and not from an earlier run.
    seen = ({ });
    expect_eq(show(sort_array(({ 3, 1, 2 }), "nested_compare")), "({ 1, 2, 3 })",
              "a comparator that sorts, and catches a failing sort");
    expect(sizeof(seen) > 0, "the inner sorts ran");
    // nested_compare sorts descending, so sorting that result descending once more must change
    // nothing.
    expect_eq(show(seen[0]), show(sort_array(seen[0], -1)), "each with its own callback");
    expect_eq(show(sort_array(({ 1, 3, 2 }), "by_value", this_object())),
              "({ 1, 2, 3 })", "a comparator named with its object");
    // With $3 at -1 the comparison turns round: 3 against 1 gives -3 + 1 = -2, so 3 goes first.
    expect_eq(show(sort_array(({ 3, 1, 2 }), (: $1 * $3 - $2 * $3 :), -1)),
              "({ 3, 2, 1 })", "extra arguments after the items");
    // Everything compares equal: only the pivot exchanges of the sort move items.
    expect_eq(show(sort_array(({ 3, 1, 2 }), (: text() :))), "({ 1, 3, 2 })",
              "a result that is no number compares equal");
}

// Each row holds a closure instead of a result: the error must arise in evaluate, under the catch
// of the loop, and not while the table is built. $( ) stores a value in the closure when it is
// made, which is how the local helper gets in.
void callback_failures() {
    object helper = clone_object("/test/lists/helper");
    mixed *cases = ({
        (: filter(({ 1, 0 }), "divide") :), "*Division by zero\n",
        (: filter("ab", (: 10 / ($1 - 'b') :)) :), "*Division by zero\n",
        (: map(({ 1, 0 }), "divide") :), "*Division by zero\n",
        (: map("ab", (: 10 / ($1 - 'b') :)) :), "*Division by zero\n",
        (: unique_array(({ 1, 0 }), (: 10 / $1 :)) :), "*Division by zero\n",
        (: sort_array(({ 1, 0, 2 }), (: 10 / $2 :)) :), "*Division by zero\n",
        (: map(({ 1, 2 }), "vanish", $(helper)) :), "*Object destructed during efun callback.\n",
        (: filter(({ 1 }), "twice", $(zero)) :),
        "*Bad argument 3 to filter()\nExpected: string or object Got: 0.\n",
        (: map(({ 1 }), "twice", "/test/lists/no_such_file") :),
        "*Bad argument 3 to map()\nExpected: string or object Got: \"/test/lists/no_such_file\".\n",
        (: sort_array(({ 1, 2 }), "by_value", $(zero)) :),
        "*Bad argument 3 to sort_array()\nExpected: string or object Got: 0.\n",
        (: map("ab", "upper", $(zero)) :), "*Bad argument 3 to map_string.\n",
        (: map("ab", "upper", "/test/lists/not_loaded") :), "*Bad argument 3 to map_string.\n",
        (: map($(zero), "upper") :),
        "*Bad argument 1 to map()\nExpected: string or array or mapping Got: 0.\n",
        (: filter(({ 1 }), $(zero)) :),
        "*Bad argument 2 to filter()\nExpected: string or function Got: 0.\n",
        (: unique_array(({ 1 }), $(nothing)) :),
        "*Bad argument 2 to unique_array()\nExpected: string or function Got: 0.\n",
    });
    for (int i = 0; i < sizeof(cases); i += 2)
        expect_eq(catch(evaluate(cases[i])), cases[i + 1], "a failing callback: " + cases[i + 1]);
    // Has to follow the loop, since it is the "vanish" row that destructs the helper.
    expect_eq(objectp(helper), 0, "the callback destructed its object");
}

// Each group makes its own helpers and sorting_callbacks empties seen, so their order is free.
// Only budget_call has to come before unique, where two arrays of 3000 items cost callbacks for
// each item.
void run() {
    budget_call(0); // a fresh budget for the large arrays
    filtering();
    filtering_strings();
    mapping_arrays();
    mapping_strings();
    unique();
    sorting_callbacks();
    callback_failures();
}
