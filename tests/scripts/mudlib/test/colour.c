// terminal_colour (the codes, then wrapping and indentation) and
// pluralize (the phrase rules, the irregular words, the rules by ending).
// Each is a table of ({ result, expected, what }) rows.

mapping codes = ([ "RED": "<r>", "RESET": "</>", "BOLD": "<b>", "NUM": 5 ]);

// The rows arrive already evaluated: an error raised by one of their calls ends the test before
// any row of that table is compared.
void check(mixed *rows) {
    foreach (mixed *row in rows)
        expect_eq(row[0], row[1], row[2]);
}

// Hands over both the width and the indentation each time; rows about leaving them out call
// terminal_colour directly.
string tc(string text, int wrap, int indent) {
    return terminal_colour(text, codes, wrap, indent);
}

// The text is cut at each "%^" and every piece is looked up in codes. A piece that is a key with a
// string value is replaced, any other piece stays as text.
void colour_codes() {
    // "100%^^x" is cut into "100" and "^x": the second ^ belongs to the text. NUM is a key, but
    // its value is the number 5, so the word itself remains.
    check(({
        ({ terminal_colour("plain text", codes), "plain text", "a text without tokens" }),
        ({ terminal_colour("", codes), "", "the empty text" }),
        ({ terminal_colour("%^RED%^alert%^RESET%^", codes), "<r>alert</>", "codes are replaced" }),
        ({ terminal_colour("%^%^%^%^", codes), "", "a text of delimiters only" }),
        ({ terminal_colour("%^BLUE%^sky", codes), "BLUEsky", "a token that is no key is text" }),
        ({ terminal_colour("%^NUM%^!", codes), "NUM!", "a key whose value is no string" }),
        ({ terminal_colour("%^red%^", codes), "red", "keys are told apart by case" }),
        ({ terminal_colour("a%^%^b", codes), "ab", "empty pieces are dropped" }),
        ({ terminal_colour("%^RED", codes), "<r>", "a code before the end" }),
        ({ terminal_colour("100%^^x", codes), "100^x", "the text is cut at each delimiter" }),
        ({ terminal_colour("50% %^BOLD%^%^RED%^x", codes), "50% <b><r>x", "codes in a row" }),
        ({ terminal_colour("%^QUITE_UNHEARD_OF%^", codes), "QUITE_UNHEARD_OF",
           "a token no key has ever been" }),
        ({ terminal_colour("%^RED%^", ([ ])), "RED", "no codes at all" }),
    }));
}

// The width counts the indentation, and the first line has none: at width 10 and indentation 2 the
// 25 letters a to y fall into 10, 8 and 7. In the first row "  fox jumps" would take 11 columns,
// so each word gets a line of its own.
void wrapping() {
    // Widths below 2 count as 2, and an indentation that is negative or above width - 2 becomes
    // width - 2. Some rows compare two calls with each other and would pass if both were wrong
    // alike; the rows with a written result, "ab\nc" and the one indented by 8, pin the values.
    check(({
        ({ tc("the quick brown fox jumps over", 10, 2),
           "the quick\n  brown\n  fox\n  jumps\n  over", "words wrapped at blanks, indented" }),
        ({ tc("aaaa bbbb     cccc", 10, 2), "aaaa bbbb \n  cccc",
           "the blanks that begin a continuation are dropped" }),
        ({ tc("  lead", 10, 2), "  lead", "blanks at the start of the text stay" }),
        ({ tc("abcdefghijklmnop", 10, 0), "abcdefghij\nklmnop", "a long word is broken" }),
        ({ tc("abcdefghijklmnopqrstuvwxy", 10, 2), "abcdefghij\n  klmnopqr\n  stuvwxy",
           "a long word broken twice, indented" }),
        ({ tc("%^RED%^the quick%^RESET%^ brown", 10, 0), "<r>the quick</>\nbrown",
           "codes take no columns" }),
        ({ tc("the %^BOLD%^%^RED%^quick%^RESET%^ brown fox", 10, 0),
           "the <b><r>quick</>\nbrown fox", "codes between words" }),
        ({ tc("abc", 1, 0), tc("abc", 2, 0), "wrap width 1 is 2" }),
        ({ tc("abc", -5, 0), "ab\nc", "so is a negative width" }),
        ({ tc("aaaaaaaaaaaa", 10, 50), "aaaaaaaaaa\n        aa", "indentation 50 of 10 is 8" }),
        ({ tc("aaaaaaaaaaaa", 10, -1), tc("aaaaaaaaaaaa", 10, 8), "a negative one too" }),
        ({ tc("aaaaaaaaaaaa", 10, 9), tc("aaaaaaaaaaaa", 10, 8), "as is width - 1" }),
        ({ terminal_colour("abcdefghijk", codes, 10), "abcdefghij\nk", "no indentation given" }),
        ({ tc("short", 0, 4), "short", "width 0 does not wrap" }),
    }));
}

// The indentation after a newline is held back until a character of text follows. RED is a code
// and adds none, while BLUE is no key, so it counts as text and is indented.
void newlines_and_tabs() {
    // With width 9 the nine letters fill the line, and the blank after them turns into the
    // newline. A tab at a break is dropped in the same way: "ab\tcdefghijk" leaves nine letters on
    // the second line and no tab before them.
    check(({
        ({ tc("ab\ncd", 10, 2), "ab\n  cd", "a newline starts an indented line" }),
        ({ tc("ab\n", 10, 2), "ab\n", "not after the last character" }),
        ({ tc("ab\n%^RED%^", 10, 2), "ab\n<r>", "nor when only codes follow" }),
        ({ tc("ab\n%^BLUE%^", 10, 2), "ab\n  BLUE", "but when text follows" }),
        ({ tc("ab\n  cd", 10, 2), "ab\n    cd", "the text's own blanks after a newline stay" }),
        ({ tc("abcdefghi ", 9, 2), "abcdefghi\n", "a break at the last blank adds no indentation" }),
        ({ tc("abcdefghi %^RED%^", 9, 2), "abcdefghi\n<r>", "nor with only codes after it" }),
        ({ tc("abcdefghi x", 9, 2), "abcdefghi\n  x", "with text after it, it does" }),
        ({ tc("ab\tcdefghijk", 10, 0), "ab\ncdefghijk", "a tab counts to its tab column" }),
        // A tab that jumps past the width still breaks the line, and the
        // lines after it are wrapped again.
        ({ tc("abcdefghi\tjk lmnopq rstu", 10, 0), "abcdefghi\njk lmnopq\nrstu",
           "a tab past the width" }),
    }));
}

void limits() {
    // Three insertions of 90000 characters make 270000, well past the maximum of 200000. The
    // result is cut there without an error.
    mapping big = ([ "X": repeat_string("a", 90000) ]);
    // Declared mixed, so that their wrong types come to light only when the call runs, where catch
    // can take the error.
    mixed text_width = "80", float_indent = 1.5;
    string s;

    s = terminal_colour("%^X%^%^X%^%^X%^", big);
    expect_eq(sizeof(s), 200000, "the result is cut at the maximum string length");
    s = terminal_colour("x%^X%^ %^X%^ %^X%^", big, 80, 4);
    expect_eq(sizeof(s), 200000, "also when wrapping");
    expect_eq(s[0..2], "xaa", "from its start");
    expect_eq(catch(terminal_colour("a", codes, text_width)),
              "*Bad argument 3 to terminal_colour()\nExpected: int Got: \"80\".\n",
              "a width that is no number");
    // The width is a valid 80 here, so the message has to name argument 4.
    expect_eq(catch(terminal_colour("a", codes, 80, float_indent)),
              "*Bad argument 4 to terminal_colour()\nExpected: int Got: 1.500000.\n",
              "an indentation that is no number");
}

// The article goes first, then the part from the first " of " on is set aside, and the last word
// before it changes: "a bag of gold" becomes "bag of gold", "bag" becomes "bags", and " of gold"
// is put back.
void phrases() {
    // In "a of b" the blank after the a already belongs to " of ", so the a is the word itself and
    // gives "as". Where the last word is empty, as after "sword ", the s is added to nothing.
    check(({
        ({ pluralize(""), 0, "the empty phrase gives 0" }),
        ({ pluralize("sword"), "swords", "a plain word" }),
        ({ pluralize("a sword"), "swords", "the article a goes" }),
        ({ pluralize("A dog"), "dogs", "also capitalised" }),
        ({ pluralize("an apple"), "apples", "the article an goes" }),
        ({ pluralize("An elf"), "elves", "also capitalised" }),
        ({ pluralize("AN ox"), "AN oxen", "but not with a capital N" }),
        ({ pluralize("an"), "ans", "an article needs its blank" }),
        ({ pluralize("the red apple"), "the red apples", "the last word changes" }),
        ({ pluralize("bag of gold"), "bags of gold", "the part from of on stays" }),
        ({ pluralize("a bag of gold"), "bags of gold", "with an article" }),
        ({ pluralize("pair of pants of a child"), "pairs of pants of a child",
           "cut at the first of" }),
        ({ pluralize("a of b"), "as of b", "an article must lie before the of" }),
        ({ pluralize("Mouse of the house"), "Mice of the house", "an irregular word before of" }),
        ({ pluralize(" of gold"), "s of gold", "nothing before the of" }),
        ({ pluralize("sword "), "sword s", "an empty last word takes s" }),
        ({ pluralize("a "), "s", "so does a phrase of only the article" }),
    }));
}

// These words take precedence over the rules by ending, which would give other results: "bus"
// would end in i, "human" would become "humen" and "roof" would end in ves.
void irregular_words() {
    mapping plurals = ([
        "are": "is", "bus": "buses", "bonus": "bonuses", "child": "children", "datum": "data",
        "die": "dice", "deer": "deer", "do": "does", "dynamo": "dynamos", "foot": "feet",
        "fish": "fish", "forum": "fora", "fife": "fifes", "goose": "geese", "go": "goes",
        "gum": "gums", "human": "humans", "have": "has", "index": "indices", "louse": "lice",
        "lotus": "lotuses", "mackerel": "mackerel", "moose": "moose", "mouse": "mice",
        "matrix": "matrices", "ox": "oxen", "pants": "pants", "roof": "roofs",
        "remains": "remains", "sniff": "sniffs", "sheep": "sheep", "sphinx": "sphinges",
        "staff": "staves", "safe": "safes", "shaman": "shamans", "thief": "thieves",
        "tooth": "teeth", "vax": "vaxen", "virus": "viruses", "was": "were",
    ]);
    // A mapping has no order to rely on, so each pair must hold by itself.
    foreach (string word, string plural in plurals)
        expect_eq(pluralize(word), plural, "the irregular word " + word);
    // Only the letters that the two forms share come from the phrase: "GOOSE" keeps its G and gets
    // "eese", while "Child" is kept whole and gets "ren".
    check(({
        ({ pluralize("Child"), "Children", "a capitalised irregular word keeps its capital" }),
        ({ pluralize("GOOSE"), "Geese", "kept letters keep their case, added ones are lower" }),
        ({ pluralize("big Foot"), "big Feet", "the last word of several" }),
    }));
}

// Longer endings win over shorter ones: "zoo" goes by oo and not by o, "reef" by ef and not by f.
// A word added here must not be an irregular one, or the rule would not be reached.
void endings() {
    // Some rules cut before they append: "cliff" loses both f and becomes "cli" + "ves", "city"
    // loses its y. Others only append: "gas" + "ses", "quiz" + "zes".
    check(({
        ({ pluralize("knife"), "knives", "fe becomes ves" }),
        ({ pluralize("KNIFE"), "KNIves", "either case of f before e" }),
        ({ pluralize("tree"), "trees", "another e" }),
        ({ pluralize("reef"), "reefs", "ef takes s" }),
        ({ pluralize("cliff"), "clives", "ff becomes ves" }),
        ({ pluralize("wolf"), "wolves", "another f becomes ves" }),
        ({ pluralize("church"), "churches", "ch takes es" }),
        ({ pluralize("dish"), "dishes", "sh takes es" }),
        ({ pluralize("path"), "paths", "another h" }),
        ({ pluralize("woman"), "women", "man becomes men" }),
        ({ pluralize("fan"), "fans", "another n" }),
        ({ pluralize("potato"), "potatoes", "o takes es" }),
        ({ pluralize("zoo"), "zoos", "oo takes s" }),
        ({ pluralize("axis"), "axes", "is becomes es" }),
        ({ pluralize("cactus"), "cacti", "us becomes i" }),
        ({ pluralize("gas"), "gasses", "a vowel and s take ses" }),
        ({ pluralize("dress"), "dresses", "another s takes es" }),
        ({ pluralize("box"), "boxes", "x takes es" }),
        ({ pluralize("city"), "cities", "a consonant and y take ies" }),
        ({ pluralize("day"), "days", "a vowel and y take s" }),
        ({ pluralize("quiz"), "quizzes", "a vowel and z take zes" }),
        ({ pluralize("waltz"), "waltzes", "another z takes es" }),
        ({ pluralize("y"), "ies", "a lone y: no letter before it" }),
        ({ pluralize("o"), "oes", "a lone o" }),
        ({ pluralize("CAT"), "CATs", "the appended text is lower case" }),
    }));
}

// The groups can run in any order: codes is the one variable they share, and none of them assigns
// to it.
void run() {
    colour_codes();
    wrapping();
    newlines_and_tabs();
    limits();
    phrases();
    irregular_words();
    endings();
}
