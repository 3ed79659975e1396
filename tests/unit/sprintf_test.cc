// The sprintf engine through the sprintf and printf efuns: conversions,
// flags, widths, pad strings, columns, tables, "%O" and every error text.
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "efuns/sprintf.h"
#include "tests/unit/comma_locale.h"
#include "format_fixture.h"
#include "driver/command_giver.h"
#include "interpreter/frame.h"

namespace {

using namespace format_test;

// An argument of a case: built fresh for each run, as the stack takes it over.
struct Arg {
    enum Kind { NUM, REAL, STR, INTS, NONE } kind = NONE;
    int32_t n = 0;
    float f = 0;
    const char *s = nullptr;
    std::vector<int32_t> items;
    svalue_t make() const {
        switch (kind) {
        case NUM:
            return num(n);
        case REAL:
            return real(f);
        case STR:
            return malloced(s);
        case INTS: {
            array_t *a = allocate_array(int(items.size()));
            for (size_t i = 0; i < items.size(); i++)
                a->item[i] = num(items[i]);
            return arr_value(a);
        }
        default:
            return const0;
        }
    }
};
Arg N(int32_t n) {
    Arg a;
    a.kind = Arg::NUM;
    a.n = n;
    return a;
}
Arg F(float f) {
    Arg a;
    a.kind = Arg::REAL;
    a.f = f;
    return a;
}
Arg S(const char *s) {
    Arg a;
    a.kind = Arg::STR;
    a.s = s;
    return a;
}
Arg A(std::vector<int32_t> items) {
    Arg a;
    a.kind = Arg::INTS;
    a.items = std::move(items);
    return a;
}

class Sprintf : public FormatTest {
  public:
    void TearDown() override {
        EXPECT_EQ(sprintf_state, nullptr) << "a formatting state was left behind";
        FormatTest::TearDown();
    }

    // The result of sprintf, or "ERROR: " and the error text (without "*").
    std::string run(const char *format, std::vector<svalue_t> args) {
        svalue_t *base = sp;
        push_constant_string(format);
        for (svalue_t v : args)
            push_refed_value(v);
        st_num_arg = int(args.size()) + 1;
        try {
            f_sprintf();
        } catch (const error_unwind &) {
            // What unwinding does: pop the stack back, releasing the state.
            pop_n_elems(int(sp - base));
            return std::string("ERROR: ") + (error_text + 1);
        }
        EXPECT_EQ(sp, base + 1) << format;
        std::string out = sp->type == T_STRING ? sp->u.string : "<not a string>";
        pop_stack();
        return out;
    }
    std::string run(const char *format, std::initializer_list<Arg> args = {}) {
        std::vector<svalue_t> values;
        for (const Arg &a : args)
            values.push_back(a.make());
        return run(format, values);
    }
};

struct Case {
    const char *format;
    std::initializer_list<Arg> args;
    const char *out;
};

void check_cases(Sprintf *t, std::initializer_list<Case> cases) {
    for (const Case &c : cases)
        EXPECT_EQ(t->run(c.format, c.args), c.out) << "format: \"" << c.format << "\"";
}

TEST_F(Sprintf, LiteralTextAndPercent) {
    check_cases(this, {
                          {"", {}, ""},
                          {"plain text", {}, "plain text"},
                          {"%%", {}, "%"},
                          {"100%% sure\n", {}, "100% sure\n"},
                          {"a\nb\n", {}, "a\nb\n"},
                          {"%s", {S("")}, ""},
                      });
}

TEST_F(Sprintf, IntegerConversions) {
    check_cases(this, {
                          {"%d", {N(42)}, "42"},
                          {"%i", {N(-7)}, "-7"},
                          {"%5d", {N(42)}, "   42"},
                          {"%-5d|", {N(42)}, "42   |"},
                          {"%-5d", {N(42)}, "42"},
                          {"%-5d\n", {N(42)}, "42\n"},
                          {"%+d %+d", {N(1), N(-1)}, "+1 -1"},
                          {"% d", {N(5)}, " 5"},
                          {"% +d", {N(5)}, "5"},
                          {"%x", {N(-1)}, "ffffffff"},
                          {"%X", {N(255)}, "FF"},
                          {"%o", {N(8)}, "10"},
                          {"%.3d", {N(7)}, "007"},
                          {"%d", {N(INT32_MIN)}, "-2147483648"},
                          {"%c", {N(65)}, "A"},
                          {"%c", {N(0)}, ""},
                          {"[%3c]", {N(0)}, "[   ]"},
                          {"%05d", {N(-3)}, "000-3"},
                          {"%-05d|", {N(-3)}, "-3000|"},
                          {"%*d", {N(5), N(42)}, "   42"},
                          {"%*d", {N(-5), N(42)}, "42"},
                          {"%0*d", {N(4), N(9)}, "0009"},
                      });
}

TEST_F(Sprintf, FloatConversions) {
    check_cases(this, {
                          {"%f", {F(1.0f)}, "1.000000"},
                          {"%.2f", {F(1.0f)}, "1.00"},
                          {"%.0f", {F(2.5f)}, "2.500000"}, // precision 0 is none
                          {"%+.1f", {F(0.25f)}, "+0.2"},
                          {"%8.2f|", {F(-1.5f)}, "   -1.50|"},
                          {"%f", {F(3e38f)}, "300000000549775575777803994281145270272.000000"},
                          {"%.*f", {N(3), F(0.5f)}, "0.500"},
                      });
    std::string wide = run("%.500f", {F(1.0f)});
    EXPECT_EQ(wide, "1." + std::string(99, '0')) << "the precision is capped at 99";
    std::string big = run("%.99f", {F(-3.4e38f)});
    EXPECT_EQ(big.size(), 1u + 39 + 1 + 99);
}

TEST_F(Sprintf, StringsJustificationAndPads) {
    check_cases(this, {
                          {"%s", {S("abc")}, "abc"},
                          {"%s", {N(0)}, "0"},
                          {"%5s", {S("ab")}, "   ab"},
                          {"%-5s", {S("ab")}, "ab   "},
                          {"%-5s", {S("ab\n")}, "ab\n"},
                          {"%-5s|", {S("ab\n")}, "ab\n  |"},
                          {"%|6s", {S("ab")}, "  ab  "},
                          {"%|5s|", {S("ab")}, "  ab |"},
                          {"%-|5s|", {S("ab")}, " ab  |"},
                          {"%'*-'7s", {S("x")}, "*-*-*-x"},
                          {"%'\\''5s", {S("x")}, "''''x"},
                          {"%-'ab'5s|%'ab'4s", {S("x"), S("y")}, "xabab|abay"},
                          {"%.3s", {S("abcdef")}, "abc"},
                          {"%2s", {S("abcdef")}, "abcdef"},
                          {"%:5s", {S("abcdefgh")}, "abcde"},
                          {"%*.*s", {N(6), N(2), S("abcd")}, "    ab"},
                          {"%99999999999s", {S("x")}, "x"},    // a field size that overflows is 0
                          {"%.99999999999s", {S("xy")}, "xy"}, // and so is such a precision
                      });
}

TEST_F(Sprintf, EachElement) {
    check_cases(this, {
                          {"%-@3d|", {A({1, 2})}, "1  2  |"},
                          {"%@d", {A({})}, ""},
                          {"%@d,", {A({1, 2, 3})}, "123,"},
                          {"%@-3d\n", {A({1, 2})}, "1  2\n"},
                      });
}

TEST_F(Sprintf, Columns) {
    check_cases(this, {
                          {"%-=5s\n", {S("abc def ghi")}, "abc\ndef\nghi\n"},
                          {"%-=4s|%-=4s\n", {S("aa bb"), S("cc dd")}, "aa  |cc\nbb   dd\n"},
                          {"%-=5s", {S("abc\n")}, "abc\n"},
                          {"%=6s\n", {S("ab cd")}, " ab cd\n"},
                          {"%-=3.2s\n", {S("abcdef")}, "ab\ncd\nef\n"},
                          {"%-=5s\n", {S("abcdefgh")}, "abcde\nfgh\n"},
                          {"%-=#5s\n", {S("abc def")}, "abc\ndef\n"}, // "=" and "#": column mode
                          // A newline inside a pad starts a new output line: the
                          // column beside it starts at column 2.
                          {"%'-\n'4s%-=2s\n", {S("x"), S("ab cd")}, "-\n-xab\n  cd\n"},
                      });
}

// A blank first in a line piece must not stall the column: the rest still
// comes out, one piece a line.
TEST_F(Sprintf, ColumnNeverStallsOnALeadingBlank) {
    EXPECT_EQ(run("%-=5s\n", {S("x\n abcdefgh")}), "x\n\nabcde\nfgh\n");
}

TEST_F(Sprintf, Tables) {
    check_cases(this, {
                          {"%-#20s\n", {S("a\nb\nc\nd\ne")}, "a  b  c  d  e\n"},
                          {"%-#10.2s\n", {S("a\nb\nc\nd")}, "a    c\nb    d\n"},
                          {"%#6.2s\n", {S("a\nb\nc")}, "  a  c\n  b\n"},
                      });
    // Thirteen entries: six computed columns drop to five columns of three
    // rows, so the last column is the short one. A row that stops before the
    // last column keeps the padding of its last cell.
    std::string entries = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm";
    EXPECT_EQ(run("%-#18s\n", {S(entries.c_str())}), "a  d  g  j  m\nb  e  h  k  \nc  f  i  l  \n");
}

TEST_F(Sprintf, TableWithAHugeColumnCountStaysSmall) {
    EXPECT_EQ(run("%#1.2000000000s", {S("a\nb")}), "");
    // Cells of width 0; the whole field is the remainder, in pad characters.
    EXPECT_EQ(run("[%-'.'#4.2000000000s]", {S("a\nb")}), "[....]");
    // Zero-width cells still take one output line a row: five lines in two
    // columns are three rows.
    EXPECT_EQ(run("%-#1.2s\n", {S("a\nb\nc\nd\ne")}), "\n\n\n");
    EXPECT_EQ(run("%-'.'#1.2s\n", {S("a\nb\nc\nd\ne")}), ".\n.\n.\n");
}

// More than 65535 table columns: the count does not wrap, and the table is
// either laid out in full or reported too wide for the output.
TEST_F(Sprintf, TableWithMoreColumnsThanASixteenBitCount) {
    std::string lines;
    for (int i = 0; i < 70000; i++)
        lines += "a\n";
    lines += "a"; // 70001 lines
    EXPECT_EQ(run("%'.'#5.70000s\n", {S(lines.c_str())}), ".....\n.....\n");
    EXPECT_EQ(run("%-#70000.70000s\n", {S(lines.c_str())}),
              "ERROR: (s)printf(): BUFF_SIZE overflowed... (arg: 0)\n");
}

// An array of n copies of one string (past the fixture's array limit).
svalue_t copies(const char *text, int n) {
    array_t *a = int_allocate_array(n);
    svalue_t s = malloced(text);
    for (int i = 0; i < n; i++)
        assign_svalue_no_free(&a->item[i], &s);
    free_svalue(&s, "test");
    return arr_value(a);
}

// Columns and tables that wait for the end of the line. Each one but the
// last prints at least a character on every line of the flush, so once the
// output cannot hold one a piece the overflow is raised as they come in,
// not after all of them are made; tables that print nothing at all are few.
TEST_F(Sprintf, PendingEntriesAreBoundedByTheOutput) {
    // The first row of "\nx" in a left-justified table is empty: nothing is
    // written until the flush.
    std::vector<svalue_t> args = {copies("\nx", 40000), copies("\nx", 40000),
                                  copies("\nx", 40000)};
    EXPECT_EQ(run("%-#3@s%-#3@s%-#3@s\n", args),
              "ERROR: (s)printf(): BUFF_SIZE overflowed... (arg: 1)\n");
    std::string few = run("%-#3@s\n", std::vector<svalue_t>{copies("\nx", 3)});
    EXPECT_EQ(few, "\nx  x  x\n");

    // Zero-width cells without a pad string: 256 of them wait, one more is
    // too many.
    EXPECT_EQ(run("%#1.2@s\n", std::vector<svalue_t>{copies("a\nb\nc", 256)}), "\n\n");
    EXPECT_EQ(run("%#1.2@s\n", std::vector<svalue_t>{copies("a\nb\nc", 257)}),
              "ERROR: (s)printf(): BUFF_SIZE overflowed... (arg: 0)\n");
}

// The "%O" conversions of one call share one budget of values: texts cut
// short by a precision cannot make the call walk without bound.
TEST_F(Sprintf, ValuePrinterBudgetIsSharedByTheCall) {
    array_t *inner = allocate_array(10000);
    array_t *outer = allocate_array(200);
    for (int i = 0; i < 200; i++) {
        outer->item[i] = arr_value(inner);
        inner->ref++;
    }
    free_array(inner);
    int64_t before = print_budget_left();
    std::string out = run("%.2@O", std::vector<svalue_t>{arr_value(outer)});
    ASSERT_EQ(out.size(), 400u);
    EXPECT_EQ(out.substr(0, 4), "({({");
    EXPECT_EQ(out.substr(396), "....") << "the budget ran out on the way";
    EXPECT_EQ(print_budget_left(), before) << "the call's budget is gone with it";
}

TEST_F(Sprintf, ValuePrinterConversion) {
    object_t *room = make_object("room/void");
    array_t *a = ints({1, 2});
    EXPECT_EQ(run("%O", std::vector<svalue_t>{arr_value(a)}),
              "({ /* sizeof() == 2 */\n  1,\n  2\n})");
    EXPECT_EQ(run("<%O>", std::vector<svalue_t>{obj_value(room)}), "</room/void>");
    room->flags |= O_DESTRUCTED;
    svalue_t gone{T_OBJECT, 0, 0, {.ob = room}};
    room->ref++; // the value's reference
    EXPECT_EQ(run("%O", std::vector<svalue_t>{gone}), "0");
    room->flags &= ~O_DESTRUCTED;
    EXPECT_EQ(run("%O", {F(0.5f)}), "0.500000");
    EXPECT_EQ(run("%O", {S("a\"b")}), "\"a\"b\"");
    EXPECT_EQ(run("%-12O|", {N(5)}), "5           |");
}

// The "%O" text laid out in a column stays alive until the column is used
// up, and comes out exactly as the same text given as a string.
TEST_F(Sprintf, ValuePrinterTextInAColumn) {
    const char *text = "({ /* sizeof() == 3 */\n  10,\n  20,\n  30\n})";
    array_t *a = ints({10, 20, 30});
    std::string as_value = run("%-=9O|\n", std::vector<svalue_t>{arr_value(a)});
    std::string as_string = run("%-=9s|\n", {S(text)});
    EXPECT_EQ(as_value, as_string);
    EXPECT_EQ(as_value, "({ /*    |\nsizeof()\n== 3 */\n  10,\n  20,\n  30\n})\n");
    // One line a row, each cut to the field.
    EXPECT_EQ(run("%-#20O\n", std::vector<svalue_t>{arr_value(ints({7, 8}))}),
              "({ /* sizeof() == 2 \n  7,\n  8\n})\n");
}

TEST_F(Sprintf, Errors) {
    struct ErrorCase {
        const char *format;
        std::initializer_list<Arg> args;
        const char *error;
    } cases[] = {
        {"%d", {}, "(s)printf(): More arguments specified than passed. (arg: 0)\n"},
        {"%d %d", {N(1)}, "(s)printf(): More arguments specified than passed. (arg: 1)\n"},
        {"%*d", {S("x"), N(1)}, "(s)printf(): Incorrect argument type to *. (arg: 0)\n"},
        {"%*d", {N(3)}, "(s)printf(): More arguments specified than passed. (arg: 1)\n"},
        {"%.d", {N(1)}, "(s)printf(): Expected precision not found. (arg: 0)\n"},
        {"%:d", {N(1)}, "(s)printf(): Expected precision not found. (arg: 0)\n"},
        {"%.*f", {N(-1), F(1.0f)}, "(s)printf(): Expected precision not found. (arg: 1)\n"},
        {"%y", {N(1)}, "(s)printf(): Error in format string. (arg: 0)\n"},
        {"%5", {N(1)}, "(s)printf(): Error in format string. (arg: 0)\n"},
        {"%s", {N(5)}, "(s)printf(): Incorrect argument to type %s. (arg: 0)\n"},
        {"%=s", {S("x")}, "(s)printf(): Column/table mode requires a field size. (arg: 0)\n"},
        {"%#s", {S("x")}, "(s)printf(): Column/table mode requires a field size. (arg: 0)\n"},
        {"%'ab", {N(1)}, "(s)printf(): Unexpected end of format string. (arg: 0)\n"},
        {"%'a\\", {N(1)}, "(s)printf(): Unexpected end of format string. (arg: 0)\n"},
        {"%''d", {N(1)}, "(s)printf(): Null pad string specified. (arg: 0)\n"},
        {"%@d", {N(5)}, "(s)printf(): Array expected. (arg: 0)\n"},
        {"%d", {F(1.5f)}, "ERROR: (s)printf(): Incorrect argument type to %d.\n"},
        {"%f", {N(1)}, "ERROR: (s)printf(): Incorrect argument type to %f.\n"},
        {"%c", {S("a")}, "ERROR: (s)printf(): Incorrect argument type to %c.\n"},
        {"%70000s", {S("x")}, "(s)printf(): BUFF_SIZE overflowed... (arg: 0)\n"},
        {"%2147483647d", {N(1)}, "(s)printf(): BUFF_SIZE overflowed... (arg: 0)\n"},
        {"%-2147483647d|", {N(1)}, "(s)printf(): BUFF_SIZE overflowed... (arg: 0)\n"},
        {"%|2147483647s|", {S("x")}, "(s)printf(): BUFF_SIZE overflowed... (arg: 0)\n"},
        {"%-=2147483647s|\n", {S("x")}, "(s)printf(): BUFF_SIZE overflowed... (arg: 0)\n"},
        {"%*s", {N(INT32_MAX), S("x")}, "(s)printf(): BUFF_SIZE overflowed... (arg: 1)\n"},
    };
    for (const ErrorCase &c : cases)
        EXPECT_EQ(run(c.format, c.args), std::string("ERROR: ") + c.error)
            << "format: \"" << c.format << "\"";
}

// Literal text, pads and converted values all count against the 65535
// characters of the output; exactly 65535 still fits.
TEST_F(Sprintf, OutputLimit) {
    std::string full = run("%65535s", {S("x")});
    EXPECT_EQ(full.size(), 65535u);
    EXPECT_EQ(run("%65535s.", {S("x")}), "ERROR: (s)printf(): BUFF_SIZE overflowed... (arg: 0)\n");
    std::string many(40000, 'a');
    EXPECT_EQ(run((many + "%s").c_str(), {S(many.c_str())}),
              "ERROR: (s)printf(): BUFF_SIZE overflowed... (arg: 0)\n");
    // A "%O" text cut at the builder's cap is still one conversion too many.
    array_t *big = allocate_array(14000);
    EXPECT_EQ(run("x%O", std::vector<svalue_t>{arr_value(big)}),
              "ERROR: (s)printf(): BUFF_SIZE overflowed... (arg: 0)\n");
}

// Formatting runs on the value stack: an error leaves nothing behind once
// the stack is unwound, and a full stack is an overflow before any state.
TEST_F(Sprintf, StackOverflowLeavesNoState) {
    svalue_t *base = sp;
    while (end_of_stack - sp > 1)
        push_number(0);
    svalue_t arg = num(1);
    std::string err;
    try {
        string_print_formatted("%d", 1, &arg);
    } catch (const error_unwind &) {
        err = error_text;
    }
    EXPECT_EQ(err, "*stack overflow");
    EXPECT_EQ(too_deep_error, 1);
    EXPECT_EQ(sprintf_state, nullptr);
    too_deep_error = 0;
    pop_n_elems(int(sp - base));
}

// The value printer raises inside "%O" (no room on the stack to ask the
// master for the object's name): its half-made text is released too.
TEST_F(Sprintf, ErrorInsideTheValuePrinterLeavesNothing) {
    svalue_t *base = sp;
    while (end_of_stack - sp > 2)
        push_number(0);
    int32_t holders = allocd_strings;
    svalue_t arg = obj_value(make_object("obj/named"));
    std::string err;
    try {
        string_print_formatted("%O", 1, &arg);
    } catch (const error_unwind &) {
        err = error_text;
    }
    pop_n_elems(int(sp - base));
    EXPECT_EQ(err, "*stack overflow");
    EXPECT_EQ(sprintf_state, nullptr);
    EXPECT_EQ(allocd_strings, holders);
    too_deep_error = 0;
    release(arg);
}

TEST_F(Sprintf, PendingColumnsAreReleasedOnError) {
    // The column holds its text when "%d" fails.
    int32_t holders = allocd_strings;
    EXPECT_EQ(run("%-=5s%d\n", {S("abc def ghi jkl")}),
              "ERROR: (s)printf(): More arguments specified than passed. (arg: 1)\n");
    EXPECT_EQ(allocd_strings, holders);
}

TEST_F(Sprintf, PrintfWithoutCommandGiverDoesNothing) {
    object_t *saved = command_giver;
    command_giver = nullptr;
    svalue_t *base = sp;
    push_constant_string("%y %d");
    st_num_arg = 1;
    f_printf();
    EXPECT_EQ(sp, base) << "the arguments are popped, nothing is pushed";
    command_giver = saved;
}

// The text reaches the command giver through tell_object; one without a
// usable object gets it on standard error after "]".
TEST_F(Sprintf, PrintfDeliversToTheCommandGiver) {
    object_t *saved = command_giver;
    object_t *gone = make_object("user/gone");
    gone->flags |= O_DESTRUCTED;
    command_giver = gone;
    svalue_t *base = sp;
    push_constant_string("%s has %d hp\n");
    push_constant_string("Ann");
    push_number(12);
    st_num_arg = 3;
    testing::internal::CaptureStderr();
    f_printf();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sp, base);
    EXPECT_EQ(err, "]Ann has 12 hp\n");
    command_giver = saved;
}

// "%" inside a specification outputs "%", takes its argument, and is noted
// on standard error with the current object.
TEST_F(Sprintf, PercentInsideASpecification) {
    object_t *saved = current_object;
    current_object = make_object("obj/fmt");
    testing::internal::CaptureStderr();
    std::string out = run("[%-%]", {N(1)});
    std::string err = testing::internal::GetCapturedStderr();
    current_object = saved;
    EXPECT_EQ(out, "[%]");
    EXPECT_EQ(err, "/obj/fmt: (s)printf: INFO_T_NULL.... found.\n");
    EXPECT_EQ(run("%-%"), "ERROR: (s)printf(): More arguments specified than passed. (arg: 0)\n");
}

TEST_F(Sprintf, FloatsUseTheCLocale) {
    locale_t comma = comma_locale();
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma available";
    locale_t saved = uselocale(comma);
    char probe[16];
    snprintf(probe, sizeof probe, "%.1f", 1.5);
    std::string f = run("%.1f %f", {F(1.5f), F(2.5f)});
    std::string o = run("%O", {F(1.5f)});
    uselocale(saved);
    freelocale(comma);
    EXPECT_STREQ(probe, "1,5") << "the test locale writes a comma";
    EXPECT_EQ(f, "1.5 2.500000");
    EXPECT_EQ(o, "1.500000");
}

} // namespace
