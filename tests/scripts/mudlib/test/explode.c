// explode and implode: splitting at a delimiter and joining with a
// separator or a folding function. Each is a table of ({ result, expected,
// what }) rows compared by their printed form, then the errors with their
// exact texts.

void check(mixed *rows) {
    // All the results in a table are worked out before the first comparison, so an error not
    // caught inside its row would stop the whole table.
    foreach (mixed *row in rows)
        expect_same(row[0], row[1], row[2]);
}

int add(int a, int b) { return a + b; }
// Shows whether a fold called its function at all; joining() sets it to 0 before it uses
// counted().
int calls;
mixed counted(mixed a, mixed b) {
    calls++;
    return a + b;
}

void splitting() {
    // One leading delimiter is skipped and one empty piece at the end is dropped. So aaaa split at
    // aa first loses two letters, and the remaining aa leaves an empty piece before it and a
    // dropped one after it.
    check(({
        ({ explode("a,b,c", ","), ({ "a", "b", "c" }), "explode at each delimiter" }),
        ({ explode("a,,b,", ","), ({ "a", "", "b" }), "inner empty pieces stay, a last one goes" }),
        ({ explode(",,a", ","), ({ "", "a" }), "one leading delimiter is skipped" }),
        ({ explode(",", ","), ({}), "only the delimiter" }),
        ({ explode("", ","), ({}), "the empty string" }),
        ({ explode("abc", ""), ({ "a", "b", "c" }), "an empty delimiter splits characters" }),
        ({ explode("aaaa", "aa"), ({ "" }), "occurrences do not overlap" }),
        ({ explode("one--two---three", "--"), ({ "one", "two", "-three" }),
           "a longer delimiter, scanned left to right" }),
        ({ explode("no delimiter", "#"), ({ "no delimiter" }), "no occurrence: the whole text" }),
    }));
}

void joining() {
    object gone = clone_object("/test/obj/plain");
    // The array takes the object while it is alive, so that the destruct further down leaves a
    // dead reference in its middle.
    mixed *with_object = ({ "a", gone, "b" });

    // Without a start value the first item begins the fold, 1 + 2 + 3 = 6; with one, that value
    // does, 10 + 1 + 2 = 13.
    check(({
        ({ implode(({ "a", "b", "c" }), ", "), "a, b, c", "implode with a separator" }),
        ({ implode(({ "a", 1, "b", ({}), "c" }), "-"), "a-b-c",
           "items that are not strings add neither text nor separator" }),
        ({ implode(({ 1, 2 }), "-"), "", "no string at all gives the empty string" }),
        ({ implode(({}), "-"), "", "the empty array" }),
        ({ implode(({ "x" }), ""), "x", "one item, empty separator" }),
        ({ implode(explode("a b c", " "), " "), "a b c", "explode and implode undo each other" }),
        ({ implode(({ 1, 2, 3 }), (: add :)), 6, "a fold adds the items" }),
        ({ implode(({}), (: add :), 10), 10, "an empty array gives the start value" }),
        ({ implode(({}), (: add :)), 0, "an empty array without a start value gives 0" }),
        ({ implode(({ 1, 2 }), (: add :), 10), 13, "the fold begins with the start value" }),
        ({ implode(({ "a", "b" }), (: $1 + $2 :), "<"), "<ab", "a fold of strings" }),
    }));
    calls = 0;
    expect_eq(implode(({ 7 }), (: counted :)), 7, "one item comes back as it is");
    expect_eq(calls, 0, "without calling the function");
    // Destructed only now, so that the fold itself meets the dead reference: a plus 0 gives a0,
    // and adding b gives a0b.
    destruct(gone);
    expect_eq(implode(with_object, (: counted :)), "a0b",
              "a destructed object in the array becomes 0 before the fold");
    // The zero is written into the caller's own array, not just into a copy used for the fold.
    expect(undefinedp(with_object[1]), "and the array holds the undefined zero in its place");
}

void errors() {
    // Each call is caught within its row, so its error text becomes the result to compare. In the
    // second, 1 begins the fold and is divided by the 0 after it.
    check(({
        ({ catch(implode(({ "a" }), ",", 1)),
           "*Third argument to implode() is illegal with implode(array, string)\n",
           "a start value with a separator" }),
        ({ catch(implode(({ 1, 0 }), (: $1 / $2 :))), "*Division by zero\n",
           "an error in the fold reaches the caller" }),
    }));
}

void run() {
    splitting();
    joining();
    errors();
}
