// sscanf's instruction and engine below the language: the stack protocol of
// the instruction (count, result slots, the overflow check), the cut of
// strings that run to the end of the input, and the float reader.
#include <cmath>
#include <string>
#include <vector>

#include "compiler/efun_table.h"
#include "container_fixture.h"
#include "interpreter/frame.h"
#include "interpreter/sscanf.h"

namespace {

using namespace container_test;

class Sscanf : public ContainerTest {
  protected:
    void SetUp() override {
        ContainerTest::SetUp();
        init_instrs();     // the instruction's name in errors
        eval_cost = 10000; // what the regular expressions may spend
    }
    void TearDown() override {
        too_deep_error = 0;
        ContainerTest::TearDown();
    }

    // Runs the instruction with n result slots on input and format; the
    // count, then each slot from the first variable's (the top) down, "-"
    // for one left T_INVALID. Or "error: " and the message.
    std::vector<std::string> run(const char *input, const char *format, int n) {
        svalue_t *base = sp;
        push_refed_value(malloced(input));
        push_refed_value(malloced(format));
        const unsigned char operand[] = {static_cast<unsigned char>(n)};
        pc = operand;
        try {
            f_sscanf();
        } catch (const error_unwind &) {
            pop_n_elems(int(sp - base));
            return {std::string("error: ") + (error_text + 1)};
        }
        EXPECT_EQ(pc, operand + 1);
        EXPECT_EQ(sp, base + 1 + n);
        std::vector<std::string> out;
        EXPECT_EQ(base[1].type, T_NUMBER);
        out.push_back(std::to_string(base[1].u.number));
        for (svalue_t *v = sp; v > base + 1; v--) {
            if (v->type == T_INVALID)
                out.push_back("-");
            else if (v->type == T_STRING)
                out.push_back("\"" + std::string(v->u.string) + "\"");
            else if (v->type == T_NUMBER)
                out.push_back(std::to_string(v->u.number));
            else
                out.push_back("<other>");
        }
        pop_n_elems(n + 1);
        return out;
    }
};

using Result = std::vector<std::string>;

TEST_F(Sscanf, ResultSlotsTakeTheValuesFromTheTopDown) {
    EXPECT_EQ(run("5 x", "%d %s", 2), (Result{"2", "5", "\"x\""}));
    EXPECT_EQ(run("5", "%d %s", 3), (Result{"1", "5", "-", "-"}));
    EXPECT_EQ(run("x", "%d", 1), (Result{"0", "-"}));
    EXPECT_EQ(run("abc", "abc", 0), (Result{"0"}));
}

TEST_F(Sscanf, ArgumentsMustBeStrings) {
    svalue_t *base = sp;
    const unsigned char operand[] = {1};
    for (int bad : {1, 2}) {
        if (bad == 1) {
            push_number(5);
            push_refed_value(malloced("%d"));
        } else {
            push_refed_value(malloced("5"));
            push_number(5);
        }
        pc = operand;
        EXPECT_EQ(error_of([] { f_sscanf(); }),
                  "Bad argument " + std::to_string(bad) + " to sscanf\nExpected: string Got: 5.\n");
        pop_n_elems(int(sp - base));
    }
}

// N + 1 more slots must stay below the end of the stack; the check comes
// before the arguments move.
TEST_F(Sscanf, ResultSlotsThatWouldReachTheEndOfTheStackOverflow) {
    const int n = 3;
    svalue_t *base = sp;
    for (int room : {n + 2, n + 1}) {
        while (end_of_stack - sp > room + 2)
            push_number(0);
        push_refed_value(malloced("1 2 3"));
        push_refed_value(malloced("%d %d %d"));
        ASSERT_EQ(end_of_stack - sp, room);
        svalue_t *top = sp;
        const unsigned char operand[] = {n};
        pc = operand;
        std::string err = error_of([] { f_sscanf(); });
        if (room == n + 2) {
            EXPECT_EQ(err, "(no error)");
            EXPECT_EQ(sp, top - 1 + n);
            EXPECT_EQ(sp[-n].u.number, 3);
        } else {
            EXPECT_EQ(err, "stack overflow");
            EXPECT_EQ(too_deep_error, 1);
            EXPECT_EQ(sp, top);
            EXPECT_STREQ(sp->u.string, "%d %d %d");
            too_deep_error = 0;
        }
        pop_n_elems(int(sp - base));
    }
}

// A string that runs to the end of the input is cut to the string length
// limit; a piece that ends before it is copied whole.
TEST_F(Sscanf, OnlyStringsToTheEndOfTheInputAreCut) {
    max_string_length = 5;
    struct Case {
        const char *input, *format;
        int n;
        Result want;
    } cases[] = {
        {"1abcdefgh", "%d", 2, {"2", "1", "\"abcde\""}},
        {"abcdefgh", "%s", 1, {"1", "\"abcde\""}},
        {"abcdefgh=ijklmnop", "%s=%s", 2, {"2", "\"abcdefgh\"", "\"ijklm\""}},
        {"abcdefgh", "%s%d", 2, {"1", "\"abcde\"", "-"}},
        {"abcdefgh1", "%s%d", 2, {"2", "\"abcdefgh\"", "1"}},
        {"abcdefgh", "%s%([0-9])", 2, {"1", "\"abcde\"", "-"}},
        {"abcdefgh12", "%s%([0-9]+)", 2, {"2", "\"abcdefgh\"", "\"12\""}},
        {"abcdefgh", "%([a-z]*)", 1, {"1", "\"abcdefgh\""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(c.input, c.format, c.n), c.want) << c.format << " on " << c.input;
}

TEST_F(Sscanf, FloatReader) {
    struct Case {
        const char *text;
        float value;
        int consumed; // 0: nothing read, endptr is the start
    } cases[] = {
        {"1.5", 1.5f, 3},
        {"  -2.25x", -2.25f, 7},
        {"+3", 3.0f, 2},
        {".5", 0.5f, 2},
        {"5.", 5.0f, 2},
        {"5.x", 5.0f, 2},
        {"1.2.3", 1.2f, 3},
        {"1e5", 1.0f, 1},
        {"0.1", 0.1f, 3},
        {"16777217", 16777216.0f, 8}, // each step rounds to a float
        {"-", 0.0f, 0},
        {".", 0.0f, 0},
        {"- 1", 0.0f, 0},
        {"", 0.0f, 0},
        {"inf", 0.0f, 0},
        {"nan", 0.0f, 0},
    };
    for (const Case &c : cases) {
        const char *end = nullptr;
        EXPECT_EQ(_strtof(c.text, &end), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.consumed) << c.text;
    }
    EXPECT_EQ(_strtof("7.25", nullptr), 7.25f) << "endptr may be null";
    float nz = _strtof("-0", nullptr);
    EXPECT_EQ(nz, 0.0f);
    EXPECT_TRUE(std::signbit(nz)) << "a negative zero stays negative";
    EXPECT_TRUE(std::isinf(_strtof(std::string(60, '9').c_str(), nullptr)))
        << "too many digits overflow to infinity";
    std::string tiny = "0." + std::string(6000, '0') + "1";
    const char *end = nullptr;
    EXPECT_EQ(_strtof(tiny.c_str(), &end), 0.0f);
    EXPECT_EQ(size_t(end - tiny.c_str()), tiny.size()) << "every fraction digit is read";
}

} // namespace
