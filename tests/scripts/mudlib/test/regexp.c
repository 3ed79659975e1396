// Regular expressions from scripts: regexp on one string and on arrays,
// reg_assoc, and the error texts of bad patterns and bad arguments.

// The items of an array, each as %O shows it, so that results compare as text.
string show(mixed *a) {
    // An item shown with %O is never empty text, so an empty s marks the first item. An empty
    // array leaves two spaces between the braces, as the expected strings have it.
    string s = "";
    foreach (mixed x in a)
        s += (s == "" ? "" : ", ") + sprintf("%O", x);
    return "({ " + s + " })";
}

void single() {
    // A flat list read in steps of three. In "a_1b" the underscore and the digit count as word
    // characters, so no word starts at b. The doubled backslash in "b\\th" leaves \t for regexp
    // itself to read as a tab. Braces are plain characters, so x{2} matches its own text.
    mixed *cases = ({
        // subject, pattern, result
        "abc", "b", 1,
        "abc", "^b", 0,
        "abc", "c$", 1,
        "", "^$", 1,
        "xabbc", "a(b)*c", 1,
        "x(y", "\\(", 1,
        "x(y", "x(y)", 0, // "(" groups: the pattern means xy
        "a_1 b", "\\<b\\>", 1,
        "a_1b", "\\<b", 0,
        "tab\there", "b\\th", 1,
        "abc", "[^a-c]", 0,
        "a]", "a\\]", 1,
        "x{2}", "x{2}", 1,
    });
    for (int i = 0; i < sizeof(cases); i += 3)
        expect_eq(regexp(cases[i], cases[i + 1]), cases[i + 2],
                  sprintf("regexp(%O, %O)", cases[i], cases[i + 1]));
}

void bad_patterns() {
    // Pairs of pattern and error text. The first * is the mark on a caught error, so "** follows
    // nothing" carries the message "* follows nothing".
    mixed *cases = ({
        "a)", "*unmatched ()\n",
        "(a", "*unmatched ()\n",
        "[z-a]", "*invalid [] range\n",
        "[ab", "*unmatched []\n",
        "x**", "*nested *?+\n",
        "(a*)*", "**+ operand could be empty\n",
        "*a", "** follows nothing\n",
        "+", "*+ follows nothing\n",
        "?", "*? follows nothing\n",
        "a]", "*unexpected ]\n",
        "a\\{", "*sorry, unimplemented operator\n",
        "a\\", "*Regular expression cannot end with '\\'.  Use \"\\\\\".\n",
        "(1)(2)(3)(4)(5)(6)(7)(8)(9)(10)", "*too many ()\n",
    });
    for (int i = 0; i < sizeof(cases); i += 2) {
        expect_eq(catch(regexp("abc", cases[i])), cases[i + 1], "regexp of the bad pattern " + cases[i]);
        expect_eq(catch(regexp(({ "abc" }), cases[i])), cases[i + 1],
                  "regexp over an array with the bad pattern " + cases[i]);
    }
    expect_eq(show(regexp(({ }), "a)")), "({  })", "an empty array never compiles the pattern");
}

void arrays() {
    // The 5 is never a result, neither as a match nor as a non-match, but it keeps its place in
    // the count: positions start at 1, so "cd" is at 3. In the flag, 1 adds the positions, 2 picks
    // the strings that do not match, and 3 does both.
    mixed *a = ({ "ab", 5, "cd" });

    expect_eq(show(regexp(a, "a")), "({ \"ab\" })", "the matching strings");
    expect_eq(show(regexp(a, "a", 1)), "({ \"ab\", 1 })", "with their positions");
    expect_eq(show(regexp(a, "a", 2)), "({ \"cd\" })", "the strings that do not match");
    expect_eq(show(regexp(a, "a", 3)), "({ \"cd\", 3 })", "those with their positions");
    expect_eq(show(regexp(({ "x", "xx", "y", "xy" }), "^x+$", 1)), "({ \"x\", 1, \"xx\", 2 })",
              "several matches in order");
    expect_eq(show(regexp(a, "z")), "({  })", "no match");
    // Each match takes two elements here, so 10000 matches need 20000; without positions the same
    // array fits.
    expect_eq(catch(regexp(allocate(10000, "a"), "a", 1)), "*Illegal array size.\n",
              "positions beyond the array limit");
    expect_eq(sizeof(regexp(allocate(10000, "a"), "a")), 10000, "within the limit");
}

void bad_arguments() {
    mixed n = 5, text = "x";

    expect_eq(catch(regexp("abc", "b", 1)), "*3rd argument illegal for regexp(string, string)\n",
              "a flag with a string");
    expect_eq(catch(regexp(({ "abc" }), "b", text)), "*Bad argument 3 to regexp()\n",
              "a flag that is not a number");
    expect_eq(catch(regexp("abc", n)), "*Bad argument 2 to regexp()\nExpected: string Got: 5.\n",
              "a pattern that is not a string");
    expect_eq(catch(regexp(n, "a")),
              "*Bad argument 1 to regexp()\nExpected: string or array Got: 5.\n",
              "a subject that is neither string nor array");
    expect_eq(catch(reg_assoc("a", ({ "a" }), n)), "*Bad argument 3 to reg_assoc()\n",
              "reg_assoc tokens that are not an array");
    expect_eq(catch(reg_assoc("a", ({ "a", "b" }), ({ 1 }))),
              "*Pattern and token array sizes must be identical.\n", "reg_assoc sizes differ");
    expect_eq(catch(reg_assoc("a", ({ "a", n }), ({ 1, 2 }))),
              "*Non-string found in pattern array.\n", "reg_assoc with a number as pattern");
    // The first pattern is good and matches at once, yet the bad second one still raises its
    // error.
    expect_eq(catch(reg_assoc("a", ({ "a", "(" }), ({ 1, 2 }))), "*unmatched ()\n",
              "reg_assoc with a bad pattern");
}

// A reg_assoc result shown as its pieces and its tokens.
string shown(mixed *r) {
    return sizeof(r) + ": " + show(r[0]) + " " + show(r[1]);
}

// Pieces alternate between text outside the matches and the matches themselves, starting and
// ending with text that may be empty. With n matches there are 2n + 1 pieces and as many tokens:
// "a1b22" has two matches and gives five, the last one empty. The default token stands at the even
// indexes.
void reg_assoc_cases() {
    expect_eq(shown(reg_assoc("a1b22", ({ "[0-9]+" }), ({ 1 }))),
              "2: ({ \"a\", \"1\", \"b\", \"22\", \"\" }) ({ 0, 1, 0, 1, 0 })", "numbers in a text");
    expect_eq(shown(reg_assoc("a1b22", ({ "[0-9]+" }), ({ "num" }), -1)),
              "2: ({ \"a\", \"1\", \"b\", \"22\", \"\" }) ({ -1, \"num\", -1, \"num\", -1 })",
              "a default token");
    expect_eq(shown(reg_assoc("abc", ({ }), ({ }), 7)), "2: ({ \"abc\" }) ({ 7 })", "no patterns");
    expect_eq(shown(reg_assoc("abc", ({ "x" }), ({ 1 }))), "2: ({ \"abc\" }) ({ 0 })", "no match");
    // Both ab and a start at index 1, b only at 2. The order of the patterns settles the tie, not
    // their length, so token 2 is taken.
    expect_eq(shown(reg_assoc("xaby", ({ "b", "ab", "a" }), ({ 1, 2, 3 }))),
              "2: ({ \"x\", \"ab\", \"y\" }) ({ 0, 2, 0 })",
              "the earliest match wins, the first pattern on equal starts");
    expect_eq(shown(reg_assoc("ab", ({ "b", "a" }), ({ 1, 2 }))),
              "2: ({ \"\", \"a\", \"\", \"b\", \"\" }) ({ 0, 2, 0, 1, 0 })",
              "a match at the scan position is taken at once");
    expect_eq(shown(reg_assoc("aaa", ({ "^a" }), ({ 1 }))),
              "2: ({ \"\", \"a\", \"\", \"a\", \"\", \"a\", \"\" }) ({ 0, 1, 0, 1, 0, 1, 0 })",
              "the scan position counts as the start of the text");
    // An empty match at 0, a step over a, an empty match at 1, a step over b: that reaches the
    // end, where the scan stops without another match.
    expect_eq(shown(reg_assoc("ab", ({ "x*" }), ({ 1 }))),
              "2: ({ \"\", \"\", \"a\", \"\", \"b\" }) ({ 0, 1, 0, 1, 0 })",
              "empty matches move on by one character");
    expect_eq(shown(reg_assoc("ab", ({ "$" }), ({ 1 }))), "2: ({ \"ab\", \"\", \"\" }) ({ 0, 1, 0 })",
              "an empty match at the end");
    expect_eq(shown(reg_assoc("", ({ "x*" }), ({ 1 }))), "2: ({ \"\" }) ({ 0 })", "an empty text");
    // Each of the 8000 characters matches, which would make 2 * 8000 + 1 = 16001 pieces.
    expect_eq(catch(reg_assoc(sprintf("%8000s", ""), ({ "." }), ({ 1 }))),
              "*Illegal array size.\n", "more pieces than an array holds");
}

void run() {
    single();
    bad_patterns();
    arrays();
    bad_arguments();
    reg_assoc_cases();
}
