// Formatted output: tables of formats with their exact results, the "%O"
// text of every kind of value a script can make, and the error texts.

class pair {
    // The "%O" text of a class gives the values in this order and leaves out the names.
    int a;
    string b;
}

// With a single member the printer has to say "1 element", where the pair gives "2 elements".
class single {
    int only;
}

// Computed, because 2147483648 does not fit a 32-bit integer before the minus sign is applied.
#define MIN_INT (-2147483647 - 1)

// Serves as the target of function pointers, whose text shows its name; it is not called for its
// result.
string helper() { return "helped"; }

// n copies of c, by doubling (cheap in instructions).
string long_text(string c, int n) {
    string s = c;
    // From one character, 16 doublings give 65536, enough for 40000, and the slice cuts off the
    // surplus. c must not be empty, or the length stays 0 and the loop does not end.
    while (strlen(s) < n)
        s += s;
    return s[0..n - 1];
}

// Runs each case ({ format, ({ arguments }), result }) and checks the text.
void check_formats(string what, mixed *cases) {
    // The dots spread the array into separate arguments, so ({ }) passes none at all. An argument
    // that is itself an array has to be wrapped in a second one.
    foreach (mixed *c in cases)
        expect_eq(sprintf(c[0], c[1]...), c[2], what + ": \"" + c[0] + "\"");
}

void literal_text() {
    check_formats("literal", ({
        ({ "", ({ }), "" }),
        ({ "plain", ({ }), "plain" }),
        ({ "%%", ({ }), "%" }),
        ({ "100%% sure\n", ({ }), "100% sure\n" }),
        ({ "a\nb", ({ }), "a\nb" }),
        ({ "%s", ({ "" }), "" }),
    }));
    // The same empty format as in the table, but called without any spread argument.
    expect_eq(sprintf(""), "", "an empty result is an empty string");
}

// Padding is plain text here, whatever the sign: zeros go before the minus, as in 000-3, and to
// the right of a left-aligned number, as in -3000. Blanks after a left-aligned number are dropped
// when the format ends or a newline follows. A negative width given through * means left
// alignment, so -5 with 42 prints just 42.
void numbers() {
    check_formats("integers", ({
        ({ "%d", ({ 42 }), "42" }),
        ({ "%i", ({ -7 }), "-7" }),
        ({ "%d", ({ MIN_INT }), "-2147483648" }),
        ({ "%5d", ({ 42 }), "   42" }),
        ({ "%-5d|", ({ 42 }), "42   |" }),
        ({ "%-5d", ({ 42 }), "42" }),
        ({ "%-5d\n", ({ 42 }), "42\n" }),
        ({ "%|6d|", ({ 42 }), "  42  |" }),
        ({ "%+d %+d", ({ 1, -1 }), "+1 -1" }),
        ({ "% d|% d", ({ 5, -5 }), " 5|-5" }),
        ({ "% +d", ({ 5 }), "5" }),
        ({ "%x", ({ -1 }), "ffffffff" }),
        ({ "%X", ({ 255 }), "FF" }),
        ({ "%o", ({ 8 }), "10" }),
        ({ "%.3d", ({ 7 }), "007" }),
        ({ "%c%c", ({ 72, 105 }), "Hi" }),
        ({ "[%c]", ({ 0 }), "[]" }),
        ({ "%05d", ({ -3 }), "000-3" }),
        ({ "%-05d|", ({ -3 }), "-3000|" }),
        ({ "%*d", ({ 5, 42 }), "   42" }),
        ({ "%*d", ({ -5, 42 }), "42" }),
        ({ "%0*d", ({ 4, 9 }), "0009" }),
        ({ "%d and %d", ({ 1, 2 }), "1 and 2" }),
    }));
    // With .* the precision takes the first argument and the value the next: 3 and 0.5 give 0.500.
    check_formats("floats", ({
        ({ "%f", ({ 1.0 }), "1.000000" }),
        ({ "%.2f", ({ 1.0 }), "1.00" }),
        ({ "%+.1f", ({ 2.5 }), "+2.5" }),
        ({ "%8.2f|", ({ -1.5 }), "   -1.50|" }),
        ({ "%.*f", ({ 3, 0.5 }), "0.500" }),
    }));
}

void strings() {
    // A width alone is a minimum and does not cut, so %2s prints all of abcdef, while the colon
    // form makes it the maximum as well. When centring leaves an odd blank it goes to the left, or
    // to the right with a minus. A longer pad string is repeated and cut to fit: ab fills three
    // places as aba. Unlike numbers, left-aligned strings keep their blanks at the end of the
    // format.
    check_formats("strings", ({
        ({ "%s", ({ "abc" }), "abc" }),
        ({ "%s", ({ 0 }), "0" }),
        ({ "%5s", ({ "ab" }), "   ab" }),
        ({ "%-5s", ({ "ab" }), "ab   " }),
        ({ "%-5s", ({ "ab\n" }), "ab\n" }),
        ({ "%-5s|", ({ "ab\n" }), "ab\n  |" }),
        ({ "%|6s", ({ "ab" }), "  ab  " }),
        ({ "%|5s|", ({ "ab" }), "  ab |" }),
        ({ "%-|5s|", ({ "ab" }), " ab  |" }),
        ({ "%'*-'7s", ({ "x" }), "*-*-*-x" }),
        ({ "%'\\''5s", ({ "x" }), "''''x" }),
        ({ "%-'ab'5s|%'ab'4s", ({ "x", "y" }), "xabab|abay" }),
        ({ "%.3s", ({ "abcdef" }), "abc" }),
        ({ "%2s", ({ "abcdef" }), "abcdef" }),
        ({ "%:5s", ({ "abcdefgh" }), "abcde" }),
        ({ "%*.*s", ({ 6, 2, "abcd" }), "    ab" }),
    }));
    // The @ applies its one format to each element in turn, and the text after it follows once: a,
    // b and c with a comma after the format give abc and a single comma. An empty array prints
    // nothing.
    check_formats("each element", ({
        ({ "%-@3d|", ({ ({ 1, 2 }) }), "1  2  |" }),
        ({ "%@d", ({ ({ }) }), "" }),
        ({ "%@s,", ({ ({ "a", "b", "c" }) }), "abc," }),
        ({ "%@-3d\n", ({ ({ 1, 2 }) }), "1  2\n" }),
        ({ "%@O", ({ ({ "a", 1 }) }), "\"a\"1" }),
    }));
}

// A column breaks its text at blanks, or inside a word longer than the column. Two columns on one
// line continue side by side, and literal text between them appears on the first line, with blanks
// in its place below: the bar between aa and cc is a blank between bb and dd.
void columns_and_tables() {
    check_formats("columns", ({
        ({ "%-=5s\n", ({ "abc def ghi" }), "abc\ndef\nghi\n" }),
        ({ "%-=4s|%-=4s\n", ({ "aa bb", "cc dd" }), "aa  |cc\nbb   dd\n" }),
        ({ "%=6s\n", ({ "ab cd" }), " ab cd\n" }),
        ({ "%-=3.2s\n", ({ "abcdef" }), "ab\ncd\nef\n" }),
        ({ "%-=5s\n", ({ "abcdefgh" }), "abcde\nfgh\n" }),
        ({ "%-=5s", ({ "abc\n" }), "abc\n" }),
        ({ "%-=#5s\n", ({ "abc def" }), "abc\ndef\n" }),
        ({ "%-=5s\n", ({ "x\n abcdefgh" }), "x\n\nabcde\nfgh\n" }),
        ({ "> %-=7s <\n", ({ "one two three" }), "> one two <\n  three\n" }),
        ({ "> %-=6s <\n", ({ "one two three" }), "> one    <\n  two\n  three\n" }),
    }));
    // Tables fill downwards first. The precision sets the number of columns, and the width is
    // shared among them: width 10 with 2 columns gives 5 each. Without a precision the count
    // follows from the longest item, so 13 letters in width 18 make 5 columns of 3 rows. A width
    // of 1 for 2 columns leaves no room, and the 3 rows come out empty.
    check_formats("tables", ({
        ({ "%-#20s\n", ({ "a\nb\nc\nd\ne" }), "a  b  c  d  e\n" }),
        ({ "%-#10.2s\n", ({ "a\nb\nc\nd" }), "a    c\nb    d\n" }),
        ({ "%#6.2s\n", ({ "a\nb\nc" }), "  a  c\n  b\n" }),
        ({ "%-#18s\n", ({ "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm" }),
           "a  d  g  j  m\nb  e  h  k  \nc  f  i  l  \n" }),
        ({ "%-'.'#8.2s|\n", ({ "ab\ncd\nef" }), "ab..ef..|\ncd......\n" }),
        ({ "%-#1.2s\n", ({ "a\nb\nc\nd\ne" }), "\n\n\n" }),
    }));
}

// The "%O" text of the values a script can make.
void value_printer() {
    mixed *self;
    object plain, named, gone;
    function f;
    string want;

    // The spacing and the size remarks are part of the expected text. A mapping ends each entry
    // with a comma, an array has none after its last element, and quotes inside a string are not
    // escaped, unlike in save text.
    check_formats("%O", ({
        ({ "%O", ({ 5 }), "5" }),
        ({ "%O", ({ MIN_INT }), "-2147483648" }),
        ({ "%O", ({ 0.5 }), "0.500000" }),
        ({ "%O", ({ -2.25 }), "-2.250000" }),
        ({ "%O", ({ "say \"hi\"\n" }), "\"say \"hi\"\n\"" }),
        ({ "%O", ({ ({ }) }), "({ })" }),
        ({ "%O", ({ ({ 1, ({ 2 }) }) }),
           "({ /* sizeof() == 2 */\n  1,\n  ({ /* sizeof() == 1 */\n    2\n  })\n})" }),
        ({ "%O", ({ ([ ]) }), "([ ])" }),
        ({ "%O", ({ ([ "a": ({ 1, 2 }) ]) }),
           "([ /* sizeof() == 1 */\n  \"a\" : ({ /* sizeof() == 2 */\n      1,\n      2\n    }),\n])" }),
        ({ "%O", ({ ([ "k": ([ ]) ]) }), "([ /* sizeof() == 1 */\n  \"k\" : ([ ]),\n])" }),
        ({ "%O", ({ new(class pair, a: 1, b: "x") }), "CLASS( 2 elements\n  1,\n  \"x\"\n )" }),
        ({ "%O", ({ new(class single) }), "CLASS( 1 element\n  0\n )" }),
        ({ "%O", ({ ([ ])["missing"] }), "0" }),
        ({ "%-12O|", ({ 5 }), "5           |" }),
        ({ "%.4O", ({ ({ 1 }) }), "({ /" }),
    }));

    // Function pointers of every kind.
    check_formats("%O of functions", ({
        ({ "%O", ({ (: upper_case :) }), "(: upper_case :)" }),
        ({ "%O", ({ (: upper_case, "x" :) }), "(: upper_case, \"x\" :)" }),
        ({ "%O", ({ (: helper :) }), "(: helper :)" }),
        ({ "%O", ({ (: helper, 1, 2 :) }), "(: helper, 1, 2 :)" }),
        ({ "%O", ({ (: count :) }), "(: count :)" }),
        ({ "%O", ({ (: $1 + $2 :) }), "(: <code>($1, $2) :)" }),
        ({ "%O", ({ (: 1 :) }), "(: <code>() :)" }),
        ({ "%O", ({ function(int a, int b, int c) { return a; } }), "(: <code>($1, $2, $3) :)" }),
        ({ "%O", ({ ({ (: helper :) }) }), "({ /* sizeof() == 1 */\n  (: helper :)\n})" }),
    }));

    // Objects: by name, with the master's name for it, and destructed.
    plain = clone_object("/test/obj/plain");
    expect_eq(sprintf("%O", plain), file_name(plain), "%O of an object is its name");
    named = clone_object("/test/obj/named");
    expect_eq(sprintf("<%O>", named), "<" + file_name(named) + " (\"the named thing\")>",
              "%O of an object the master names");
    expect_eq(sprintf("%O", ({ named })),
              "({ /* sizeof() == 1 */\n  " + file_name(named) + " (\"the named thing\")\n})",
              "the master's name inside an array");
    // The pointer is fetched while its owner is alive, as the check after the destruct needs one
    // that outlives the object.
    f = named->query_pointer();
    expect_eq(sprintf("%O", f), "(: query_name :)", "a pointer to another object's function");
    gone = clone_object("/test/obj/plain");
    destruct(gone);
    // A variable that held a destructed object reads as 0, so it prints like the integer.
    expect_eq(sprintf("%O", gone), "0", "%O of a destructed object");
    destruct(named);
    expect_eq(sprintf("%O", f), "(: 0 :)", "a pointer whose owner is destructed");
    destruct(plain);

    // A value nested past the printer's depth ends in "..." in place.
    self = ({ 0 });
    self[0] = self;
    want = "";
    // Eleven arrays, levels 0 to 10, are opened with two blanks more for each level; the one that
    // would be level 11 becomes the dots, which stand without any indentation.
    for (int level = 0; level <= 10; level++)
        want += repeat(" ", 2 * level) + "({ /* sizeof() == 1 */\n";
    want += "...";
    // The closing brackets come from the innermost level outwards, with each newline in front, so
    // the text does not end in one.
    for (int level = 10; level >= 0; level--)
        want += "\n" + repeat(" ", 2 * level) + "})";
    expect_eq(sprintf("%O", self), want, "a self-referencing array is cut by depth");
    self[0] = 0; // no cycle left behind: counted references never free one

    // Fifty slots that all hold the array itself: the walk stops once the
    // text is full instead of visiting 50^11 values.
    self = allocate(50);
    for (int i = 0; i < 50; i++)
        self[i] = self;
    expect_eq(strlen(sprintf("%O", self)), 65535, "a wide self-referencing array fills the text");
    // Fifty elements cut to 5 characters each make 250.
    expect_eq(strlen(sprintf("%.5@O", self)), 250, "each element's text, cut by the precision");
    // Each slot holds a reference to the array, so all fifty have to be cleared before it can be
    // freed.
    for (int i = 0; i < 50; i++)
        self[i] = 0;
}

// Most messages end with the argument's position, counted from 0: two %d with one value fail at
// argument 1. A wrong type for a number format has another form, with ERROR in front and no
// position.
void errors() {
    mixed *cases = ({
        ({ "%d", ({ }), "(s)printf(): More arguments specified than passed. (arg: 0)\n" }),
        ({ "%d %d", ({ 1 }), "(s)printf(): More arguments specified than passed. (arg: 1)\n" }),
        ({ "%*d", ({ "x", 1 }), "(s)printf(): Incorrect argument type to *. (arg: 0)\n" }),
        ({ "%.d", ({ 1 }), "(s)printf(): Expected precision not found. (arg: 0)\n" }),
        ({ "%.*f", ({ -1, 1.0 }), "(s)printf(): Expected precision not found. (arg: 1)\n" }),
        ({ "%y", ({ 1 }), "(s)printf(): Error in format string. (arg: 0)\n" }),
        ({ "%5", ({ 1 }), "(s)printf(): Error in format string. (arg: 0)\n" }),
        ({ "%s", ({ 5 }), "(s)printf(): Incorrect argument to type %s. (arg: 0)\n" }),
        ({ "%s", ({ ({ }) }), "(s)printf(): Incorrect argument to type %s. (arg: 0)\n" }),
        ({ "%=s", ({ "x" }), "(s)printf(): Column/table mode requires a field size. (arg: 0)\n" }),
        ({ "%#s", ({ "x" }), "(s)printf(): Column/table mode requires a field size. (arg: 0)\n" }),
        ({ "%'ab", ({ 1 }), "(s)printf(): Unexpected end of format string. (arg: 0)\n" }),
        ({ "%''d", ({ 1 }), "(s)printf(): Null pad string specified. (arg: 0)\n" }),
        ({ "%@d", ({ 5 }), "(s)printf(): Array expected. (arg: 0)\n" }),
        ({ "%d", ({ 1.5 }), "ERROR: (s)printf(): Incorrect argument type to %d.\n" }),
        ({ "%f", ({ 1 }), "ERROR: (s)printf(): Incorrect argument type to %f.\n" }),
        ({ "%x", ({ "a" }), "ERROR: (s)printf(): Incorrect argument type to %x.\n" }),
        ({ "%70000s", ({ "x" }), "(s)printf(): BUFF_SIZE overflowed... (arg: 0)\n" }),
        ({ "%-=5s%d\n", ({ "abc def" }), "(s)printf(): More arguments specified than passed. (arg: 1)\n" }),
    });
    foreach (mixed *c in cases)
        expect_eq(catch(sprintf(c[0], c[1]...)), "*" + c[2], "the error of \"" + c[0] + "\"");
    // Either text would fit the limit alone; together they have 80000 characters.
    expect_eq(catch(sprintf(long_text("x", 40000) + "%s", long_text("y", 40000))),
              "*(s)printf(): BUFF_SIZE overflowed... (arg: 0)\n", "text past 65535 characters");
    // The failures above stopped in the middle of a result, some with text or columns already
    // collected, and none of that may show up in the next call.
    expect_eq(sprintf("%s", "ok"), "ok", "formatting works after an error");
}

void printing() {
    // Preloading has no command giver: printf does nothing, and does not
    // even look at its format.
    expect_eq(this_player(), 0, "no command giver while preloading");
    // The same %y makes sprintf raise an error, so a 0 from catch() shows that the format was not
    // read.
    expect_eq(catch(printf("%y %d")), 0, "printf without a command giver");
}

void run() {
    literal_text();
    numbers();
    strings();
    columns_and_tables();
    value_printer();
    errors();
    printing();
}
