// The type, conversion and container efuns: the type tests and typeof,
// functionp's bits, sizeof, to_int and to_float, random, allocate_buffer,
// keys, values, map_delete, member_array and match_path, with the exact
// texts of their errors.

class point {
    // Neither read nor set in these tests; this one member is what sizeof of an instance counts in
    // sizes().
    int x;
}

void check(mixed *rows) {
    foreach (mixed *row in rows)
        expect_eq(row[0], row[1], row[2]);
}

// Serves as a target for function pointers; no test calls it.
int local_function(int a) { return a; }

// The names of the type tests that hold for v.
string holds(mixed v) {
    string r = "";
    // Names and results alternate, so the loop below steps by two. The order of this list is the
    // order of the names in the answer, and the expected strings in type_tests() rely on it.
    mixed *tests = ({
        "intp", intp(v), "floatp", floatp(v), "stringp", stringp(v), "pointerp", pointerp(v),
        "arrayp", arrayp(v), "mapp", mapp(v), "bufferp", bufferp(v), "classp", classp(v),
        "objectp", objectp(v), "undefinedp", undefinedp(v), "nullp", nullp(v),
        "functionp", functionp(v) != 0,
    });
    for (int i = 0; i < sizeof(tests); i += 2)
        if (tests[i + 1])
            r += (r == "" ? "" : " ") + tests[i];
    return r;
}

void type_tests() {
    object gone = clone_object("/test/obj/plain");
    mixed *rows;

    // Must come before the table is built, so that the last row reads a variable whose object is
    // already gone.
    destruct(gone);
    // A flat list in groups of three. The missing key gives a 0 marked as undefined, and its row
    // passes only if the mark survives both the array and the parameter of holds().
    rows = ({
        // value, typeof, the tests that hold
        1, "int", "intp",
        0, "int", "intp",
        ([ ])["missing"], "int", "intp undefinedp nullp",
        1.5, "float", "floatp",
        "s", "string", "stringp",
        ({ 1 }), "array", "pointerp arrayp",
        ([ 1: 2 ]), "mapping", "mapp",
        allocate_buffer(2), "buffer", "bufferp",
        new(class point), "class", "classp",
        this_object(), "object", "objectp",
        (: local_function :), "function", "functionp",
        gone, "int", "intp", // a destructed object reads as 0
    });
    for (int i = 0; i < sizeof(rows); i += 3) {
        expect_eq(typeof(rows[i]), rows[i + 1], sprintf("typeof(%O)", rows[i]));
        expect_eq(holds(rows[i]), rows[i + 2], sprintf("the type tests of %O", rows[i]));
    }
    expect_eq(intp(([ ])["missing"]), 1, "intp of the undefined zero");
    // The answer is a fresh 1: the undefined mark of the argument does not carry over to it.
    expect_eq(undefinedp(intp(([ ])["missing"])), 0, "intp gives a plain 1");
    expect_eq(undefinedp(0), 0, "undefinedp of a plain 0");
}

void test_gone_object() {
    object ob = clone_object("/test/obj/plain");
    // A second holder: destruct is given ob, and the test then looks at the variable it was not
    // given.
    mixed held = ob;

    destruct(ob);
    expect_eq(objectp(held), 0, "objectp of a variable whose object was destructed since");
}

void function_bits() {
    object owner = clone_object("/test/obj/pointer_owner");
    function f = owner->functional();

    // The kind of function comes first: 0x42 for a local one, 3 for an efun, 4 for a simul_efun, 5
    // for a functional. Bound arguments add 0x10, so sizeof with "ab" gives 3 + 16 = 19.
    check(({
        ({ functionp(0), 0, "functionp of a number" }),
        ({ functionp("local_function"), 0, "functionp of a function name" }),
        ({ functionp((: local_function :)), 0x42, "a local function" }),
        ({ functionp((: local_function, 1 :)), 0x42 + 0x10, "a local function with arguments" }),
        ({ functionp((: sizeof :)), 3, "an efun" }),
        ({ functionp((: sizeof, "ab" :)), 3 + 0x10, "an efun with arguments" }),
        ({ functionp((: expect_eq :)), 4, "a simul_efun" }),
        ({ functionp((: $1 + 1 :)), 5, "a functional" }),
        ({ functionp(f), 5, "a functional of a live owner" }),
    }));
    // Has to follow the table, whose last row needs the owner alive. The pointer outlives its
    // owner and only gains the bit 0x20: 5 + 32 = 37.
    destruct(owner);
    expect_eq(functionp(f), 5 + 0x20, "a functional whose owner is destructed");
}

void sizes() {
    mapping m = ([ 1: 2, 3: 4, 5: 6 ]);
    int during;

    check(({
        ({ sizeof("abc"), 3, "sizeof of a string" }),
        ({ sizeof(({ 1, 2 })), 2, "sizeof of an array" }),
        ({ sizeof(m), 3, "sizeof of a mapping" }),
        ({ sizeof(allocate_buffer(7)), 7, "sizeof of a buffer" }),
        ({ sizeof(new(class point)), 1, "sizeof of a class instance" }),
        ({ sizeof(2.5), 0, "sizeof of a float" }),
        ({ sizeof(this_object()), 0, "sizeof of an object" }),
    }));
    // In each pass v refers to a value inside m while sizeof runs; the answer of the last pass is
    // the one kept.
    foreach (mixed k, mixed ref v in m)
        during = sizeof(m);
    expect_eq(during, 3, "sizeof of a mapping while a reference points into it");
}

// A buffer of the given bytes.
buffer bytes(int *b) {
    buffer r = allocate_buffer(sizeof(b));
    for (int i = 0; i < sizeof(b); i++)
        r[i] = b[i];
    return r;
}

void conversions() {
    float nan = to_float("nan"), inf = to_float("inf");

    // Text is read up to the first character that does not fit, so "0x1A" gives the 0 before the
    // x. Text without a digit gives the undefined zero, but the empty string a plain one. Values
    // out of range stop at the nearest int; the smallest is written as a difference because
    // 2147483648 is itself no int. A buffer needs four bytes: ff ff ff fe is -2, and a fifth is
    // ignored. 16777217 is 2^24 + 1, one bit more than a 32-bit float can hold.
    check(({
        ({ to_int("42abc"), 42, "to_int of a number and letters" }),
        ({ to_int("  -17"), -17, "to_int after white space, with a sign" }),
        ({ to_int("+5"), 5, "to_int with a plus sign" }),
        ({ to_int("0x1A"), 0, "to_int reads decimal only" }),
        ({ to_int(""), 0, "to_int of the empty string" }),
        ({ undefinedp(to_int("")), 0, "which is a plain 0" }),
        ({ undefinedp(to_int("abc")), 1, "to_int of letters only" }),
        ({ undefinedp(to_int(" ")), 1, "to_int of white space only" }),
        ({ undefinedp(to_int("-")), 1, "to_int of a sign only" }),
        ({ to_int("2147483647"), 2147483647, "to_int of the largest int" }),
        ({ to_int("2147483648"), 2147483647, "to_int beyond it" }),
        ({ to_int("99999999999999999999"), 2147483647, "to_int far beyond it" }),
        ({ to_int("-2147483649"), -2147483647 - 1, "to_int below the smallest int" }),
        ({ to_int(3.9), 3, "to_int of 3.9" }),
        ({ to_int(-3.9), -3, "to_int of -3.9" }),
        ({ to_int(to_float("1e20")), 2147483647, "to_int of a float beyond the range" }),
        ({ to_int(to_float("-1e20")), -2147483647 - 1, "to_int of a float below the range" }),
        ({ to_int(nan), 0, "to_int of NaN" }),
        ({ to_int(7), 7, "to_int of an int" }),
        ({ to_int(bytes(({ 0x12, 0x34, 0x56, 0x78 }))), 0x12345678, "to_int of 4 bytes" }),
        ({ to_int(bytes(({ 0xff, 0xff, 0xff, 0xfe, 9 }))), -2, "big-endian and signed" }),
        ({ to_int(bytes(({ 1, 2 }))), 0, "to_int of a 2-byte buffer" }),
        ({ to_float("abc"), 0.0, "to_float of letters" }),
        ({ to_float(""), 0.0, "to_float of the empty string" }),
        ({ to_float("2.5"), 2.5, "to_float of a decimal" }),
        ({ to_float(" -1e3x"), -1000.0, "to_float with an exponent and more text" }),
        ({ to_float(3), 3.0, "to_float of an int" }),
        ({ to_float(16777217), 16777216.0, "to_float rounds to a float" }),
        ({ to_float(2.5), 2.5, "to_float of a float" }),
        ({ to_float("1e39"), inf, "to_float beyond the float range" }),
        ({ to_float("-1e39"), -inf, "to_float below it" }),
        ({ to_float("1e-50"), 0.0, "to_float below the smallest float" }),
        ({ inf > to_float("3e38"), 1, "inf is infinite" }),
        ({ nan == nan, 0, "NaN is NaN" }),
    }));
}

void random_numbers() {
    // Both limits start on the wrong side of the range, so the first draw replaces both of them.
    int low = 1000, high = -1, zeros, ones;

    expect_eq(random(0), 0, "random(0)");
    expect_eq(random(-5), 0, "random of a negative number");
    expect_eq(random(1), 0, "random(1)");
    // With fair draws, 300 of them miss one of two values with a chance of 2 * (1/2)^300, so the
    // test on zeros and ones does not fail by bad luck in practice.
    for (int i = 0; i < 300; i++) {
        int r = random(10);
        if (r < low)
            low = r;
        if (r > high)
            high = r;
        if (random(2))
            ones++;
        else
            zeros++;
    }
    // Checking the extremes covers each draw; that 0 and 9 really turn up is not asked.
    expect(low >= 0 && high <= 9, "random(10) stays in 0..9");
    expect(zeros > 0 && ones > 0, "random(2) gives both values");
}

void buffers() {
    buffer b = allocate_buffer(5);
    int sum;

    for (int i = 0; i < sizeof(b); i++)
        sum += b[i];
    expect_eq(sizeof(b), 5, "allocate_buffer: its size");
    expect_eq(sum, 0, "allocate_buffer: zero bytes");
    expect_eq(sizeof(allocate_buffer(0)), 0, "allocate_buffer(0)");
    // The limit is inclusive: 400000 bytes are granted, and one more is refused with the same text
    // as a negative size.
    expect_eq(sizeof(allocate_buffer(400000)), 400000, "the largest buffer");
    expect_eq(catch(allocate_buffer(-1)), "*Illegal buffer size.\n", "a negative size");
    expect_eq(catch(allocate_buffer(400001)), "*Illegal buffer size.\n", "beyond the maximum");
}

// Arrays match by identity, not by content, so two separately built arrays are compared by their
// printed text.
string show(mixed *a) {
    return sprintf("%O", a);
}

void mappings() {
    mapping m = ([ 1: 10, 2: 20, 3: 30 ]);

    // The order is neither that of insertion nor promised to be sorted; what callers may rely on
    // is that keys and values of the same mapping line up.
    expect_eq(show(keys(m)), show(({ 3, 2, 1 })), "keys in traversal order");
    expect_eq(show(values(m)), show(({ 30, 20, 10 })), "values in the order of keys");
    expect_eq(show(keys(([ ]))), show(({ })), "keys of the empty mapping");
    map_delete(m, 2);
    expect_eq(show(keys(m)), show(({ 3, 1 })), "map_delete removes the key");
    map_delete(m, 7);
    expect_eq(sizeof(m), 2, "map_delete of a missing key");
    m = ([ "ab": 1, "cd": 2 ]);
    map_delete(m, "a" + "b");
    expect_eq(show(keys(m)), show(({ "cd" })), "map_delete of a string made at run time");
}

// A string made at run time that served as a key and is then changed in
// place (it is private to its variable) is looked up by its new text.
void changed_keys() {
    // Held in a variable so that the keys and k are joined at run time and not by the compiler.
    string base = "key", k;
    // The keys are the texts that k passes through: "key1", "key2", "key2x", "zey2x". A lookup
    // that still followed an old link would give the number of the step before.
    mapping m = ([ base + "1": 1, base + "2": 2, base + "2x": 3, "zey2x": 4 ]);
    mixed *seen = ({ });

    k = base + "1";
    seen += ({ m[k] });          // the lookup that links k to the key "key1"
    k[3] = '2';                  // a character assigned
    seen += ({ m[k] });
    k += "x";                    // grown in place
    seen += ({ m[k] });
    k[0..0] = "z";               // a range assigned
    seen += ({ m[k] });
    foreach (int ref c in k)     // every character by reference
        c = 'q';
    seen += ({ m[k] });
    // k is "qqqqq" here, which was no key until now. Its change to "rqqqq" must not reach the
    // stored key, so the last two lookups give 0 and 5.
    m[k] = 5;                    // k inserted, then changed again
    k[0] = 'r';
    seen += ({ m[k], m["qqqqq"] });
    expect_eq(show(seen), show(({ 1, 2, 3, 4, 0, 0, 5 })),
              "lookups under a key string changed in place");
    // Sorted, because the traversal order is not the point here. Exactly five keys also shows that
    // the lookups that found nothing added no entry.
    expect_eq(show(sort_array(keys(m), 1)), show(({ "key1", "key2", "key2x", "qqqqq", "zey2x" })),
              "the keys keep their texts");
}

void members() {
    object gone = clone_object("/test/obj/plain"), other = clone_object("/test/obj/plain");
    mixed *arr = ({ 1 }), *a;
    mapping m = ([ ]);
    class point c = new(class point);
    function f = (: 1 :);
    buffer b = allocate_buffer(1);
    float nan = to_float("nan");
    // Mixed, so that wrong argument types and a negative start reach the efun at run time.
    mixed s = "a", minus = -1;

    // Containers match by identity: arr is found at 1, past an equal array at 0. In a string the
    // byte 0 is found at the index equal to the length, 3 for "abc", and a start there is still
    // allowed. One further is an error in a string, while an array just gives -1.
    check(({
        ({ member_array(2, ({ 1, 2, 3 })), 1, "an int" }),
        ({ member_array(2, ({ 1, 2, 3, 2 }), 2), 3, "an int from a start" }),
        ({ member_array(2, ({ 1, 2 }), 5), -1, "a start beyond the array" }),
        ({ member_array(4, ({ 1, 2, 3 })), -1, "a missing int" }),
        ({ member_array("b", ({ "a", "b" })), 1, "a string" }),
        ({ member_array("b" + "c", ({ "bc" })), 0, "a string made at run time" }),
        ({ member_array("b", ({ "bc" })), -1, "a prefix is no match" }),
        ({ member_array(1.5, ({ 1, 1.5 })), 1, "a float" }),
        ({ member_array(1, ({ 1.0 })), -1, "an int never matches a float" }),
        ({ member_array(nan, ({ nan })), -1, "NaN never matches" }),
        ({ member_array(arr, ({ ({ 1 }), arr })), 1, "the same array, not an equal one" }),
        ({ member_array(m, ({ ([ ]), m })), 1, "the same mapping" }),
        ({ member_array(f, ({ (: 1 :), f })), 1, "the same function" }),
        ({ member_array(b, ({ allocate_buffer(1), b })), 1, "the same buffer" }),
        ({ member_array(c, ({ c })), -1, "a class instance never matches" }),
        ({ member_array(this_object(), ({ 0, this_object() })), 1, "an object" }),
        ({ member_array('c', "abc"), 2, "a character of a string" }),
        ({ member_array('c', "abcabc", 3), 5, "a character from a start" }),
        ({ member_array('c' + 256, "abc"), 2, "a character by its low byte" }),
        ({ member_array('z', "abc"), -1, "a missing character" }),
        ({ member_array('a', "abc", 3), -1, "a start at the end" }),
        ({ member_array(0, "abc"), 3, "the byte 0 is the end of the string" }),
        ({ member_array(0, ""), 0, "the end of the empty string" }),
    }));

    a = ({ 1, gone, 0, other, gone });
    destruct(gone);
    expect_eq(member_array(other, a), 3, "a destructed object does not match an object");
    // The search for other ended at index 3 and so passed slot 1, which it rewrote on the way;
    // this check is only meaningful after that search.
    expect(undefinedp(a[1]), "a destructed object passed over becomes the undefined zero");
    a = ({ 1, other, 0 });
    destruct(other);
    // An entry whose object is gone counts as 0, so slot 1 wins over the plain 0 in slot 2.
    expect_eq(member_array(0, a), 1, "0 finds a destructed object before a plain 0");
    expect(undefinedp(a[1]), "which becomes the undefined zero");
    expect_eq(member_array(0, ({ 1, 0, other })), 1, "a plain 0 before a destructed object");

    // Two spellings are in use and both must match: "Bad argument 3" for a start of the wrong
    // type, "Bad Argument 3" for a negative one.
    check(({
        ({ catch(member_array(s, "abc")),
           "*Bad argument 1 to member_array()\nExpected: int Got: \"a\".\n",
           "a string searched for something other than a character" }),
        ({ catch(member_array('a', "abc", 4)),
           "*Index to start search from in member_array() is > string length.\n",
           "a start beyond the string" }),
        ({ catch(member_array(1, ({ 1 }), minus)), "*Bad Argument 3 to member_array()\n",
           "a negative start in an array" }),
        ({ catch(member_array('a', "abc", minus)), "*Bad Argument 3 to member_array()\n",
           "a negative start in a string" }),
        ({ catch(member_array(1, ({ 1 }), s)),
           "*Bad argument 3 to member_array()\nExpected: int Got: \"a\".\n",
           "a start that is not a number" }),
    }));
}

void paths() {
    // The value 0 under "/z/" is there to tell a found 0 from the undefined zero of no match.
    mapping m = ([ "/": 1, "/a/": 2, "/a/b/c": 3, "x/y": 4, "/z/": 0 ]);

    // A key that ends in a slash covers what lies below it. "/a/b/cd" does not match "/a/b/c",
    // since cd is another component, and falls back to "/a/" with 2. "q/r" finds nothing although
    // "/" is a key, because the path does not begin with a slash.
    check(({
        ({ match_path(m, "/a/b"), 2, "the longest matching prefix" }),
        ({ match_path(m, "/a/b/c"), 3, "the whole path" }),
        ({ match_path(m, "/a/b/cd"), 2, "a whole component only" }),
        ({ match_path(m, "/q"), 1, "only the root matches" }),
        ({ match_path(m, "//a//b"), 2, "a run of slashes counts as one" }),
        ({ match_path(m, "x/y/"), 4, "a last component without its final slash" }),
        ({ match_path(m, "/z/w"), 0, "a key whose value is 0" }),
        ({ undefinedp(match_path(m, "/z/w")), 0, "is found" }),
        ({ undefinedp(match_path(m, "q/r")), 1, "no prefix matches" }),
        ({ undefinedp(match_path(m, "")), 1, "the empty path" }),
        ({ match_path(([ "/": "root" ]), "/any/path/at/all"), "root", "only the root key" }),
        ({ match_path(([ "/": "root" ]), "/"), "root", "the root itself" }),
    }));
}

// Each test builds its own values and no global is shared, so none depends on another having run.
void run() {
    type_tests();
    test_gone_object();
    function_bits();
    sizes();
    conversions();
    random_numbers();
    buffers();
    mappings();
    changed_keys();
    members();
    paths();
}
