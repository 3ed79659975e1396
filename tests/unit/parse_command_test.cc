// parse_command's instruction below the language: the stack protocol
// (result, result slots filled from the top down, values past the slots
// released, the argument checks, the overflow check) and the release of
// the call's state when an error ends it, here the evaluation budget
// running out in a long command.
#include <string>
#include <vector>

#include "compiler/efun_table.h"
#include "container_fixture.h"
#include "interpreter/bytecode.h"
#include "interpreter/frame.h"
#include "interpreter/upcalls.h"

namespace {

using namespace container_test;

class ParseCommand : public ContainerTest {
  protected:
    void SetUp() override {
        ContainerTest::SetUp();
        init_instrs(); // the instruction's name in errors
        eval_cost = 100000;
    }
    void TearDown() override {
        too_deep_error = max_eval_error = 0;
        ContainerTest::TearDown();
    }

    // Pushes the arguments (the candidates an empty array) and runs the
    // instruction with n result slots.
    void push_and_run(const std::string &cmd, const std::string &pattern, int n) {
        push_refed_value(malloced(cmd.c_str()));
        push_refed_array(allocate_empty_array(0));
        push_refed_value(malloced(pattern.c_str()));
        operand[0] = static_cast<unsigned char>(n);
        pc = operand;
        f_parse_command();
    }

    // The result, then each slot from the first variable's (the top) down,
    // "-" for one left T_INVALID. Or "error: " and the message, the stack
    // unwound as an error context would.
    std::vector<std::string> run(const std::string &cmd, const std::string &pattern, int n) {
        svalue_t *base = sp;
        std::string err = error_of([&] { push_and_run(cmd, pattern, n); });
        if (err != "(no error)") {
            pop_n_elems(int(sp - base));
            return {"error: " + err};
        }
        EXPECT_EQ(pc, operand + 1);
        EXPECT_EQ(sp, base + 1 + n);
        std::vector<std::string> out;
        EXPECT_EQ(base[1].type, T_NUMBER);
        EXPECT_EQ(base[1].subtype, 0);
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

    unsigned char operand[1] = {0};
};

using Result = std::vector<std::string>;

TEST_F(ParseCommand, ResultSlotsTakeTheValuesFromTheTopDown) {
    EXPECT_EQ(run("a b c", "'a' %w %w", 2), (Result{"1", "\"b\"", "\"c\""}));
    EXPECT_EQ(run("a b c", "'a' %w %w", 1), (Result{"1", "\"b\""})) << "the second value is dropped";
    EXPECT_EQ(run("a b c", "'a' %w %w", 3), (Result{"1", "\"b\"", "\"c\"", "-"}));
    EXPECT_EQ(run("a 5 c", "'a' %d %s", 2), (Result{"1", "5", "\"c\""}));
    EXPECT_EQ(run("a b c", "'a' %w", 2), (Result{"0", "\"b\"", "-"})) << "words left over";
    EXPECT_EQ(run("a", "'b' %w", 1), (Result{"0", "-"}));
    EXPECT_EQ(run("", "%s", 1), (Result{"0", "-"}));
    EXPECT_EQ(run("a", "", 0), (Result{"0"}));
}

TEST_F(ParseCommand, ArgumentsAreCheckedInOrder) {
    struct Case {
        int bad;
        const char *want;
    } cases[] = {
        {1, "Bad argument 1 to parse_command\nExpected: string Got: 5.\n"},
        {2, "Bad argument 2 to parse_command\nExpected: array or object Got: 5.\n"},
        {3, "Bad argument 3 to parse_command\nExpected: string Got: 5.\n"},
    };
    svalue_t *base = sp;
    for (const Case &c : cases) {
        if (c.bad == 1)
            push_number(5);
        else
            push_refed_value(malloced("x"));
        if (c.bad == 2)
            push_number(5);
        else
            push_refed_array(allocate_empty_array(0));
        if (c.bad == 3)
            push_number(5);
        else
            push_refed_value(malloced("%s"));
        operand[0] = 1;
        pc = operand;
        EXPECT_EQ(error_of([] { f_parse_command(); }), c.want);
        EXPECT_EQ(sp, base + 3) << "nothing moved before the check";
        pop_n_elems(int(sp - base));
    }
}

// N + 1 more slots must stay below the end of the stack; the check comes
// before the arguments move.
TEST_F(ParseCommand, ResultSlotsThatWouldReachTheEndOfTheStackOverflow) {
    const int n = 3;
    svalue_t *base = sp;
    for (int room : {n + 3, n + 1}) {
        while (end_of_stack - sp > room + 3)
            push_number(0);
        push_refed_value(malloced("a b c"));
        push_refed_array(allocate_empty_array(0));
        push_refed_value(malloced("%w %w %w"));
        ASSERT_EQ(end_of_stack - sp, room);
        svalue_t *top = sp;
        operand[0] = n;
        pc = operand;
        std::string err = error_of([] { f_parse_command(); });
        if (room == n + 3) {
            // The call's own handler value takes one more slot.
            EXPECT_EQ(err, "(no error)");
            EXPECT_EQ(sp, top - 2 + n);
            EXPECT_EQ(sp[-n].u.number, 1);
        } else {
            EXPECT_EQ(err, "stack overflow");
            EXPECT_EQ(too_deep_error, 1);
            EXPECT_EQ(sp, top);
            EXPECT_STREQ(sp->u.string, "%w %w %w");
            too_deep_error = 0;
        }
        pop_n_elems(int(sp - base));
    }
}

// A "%s" tries the element after it at every word: over a long command
// that work is charged, and the error that stops it releases the state
// (the fixture counts the arrays) and leaves the next call working.
TEST_F(ParseCommand, LongCommandsSpendTheBudgetAndTheStateIsReleased) {
    std::string cmd = "a";
    for (int i = 0; i < 5000; i++)
        cmd += " a";
    eval_cost = 50;
    EXPECT_EQ(run(cmd, "%s 'b'", 1), (Result{"error: Too long evaluation. Execution aborted.\n"}));
    EXPECT_EQ(max_eval_error, 1);
    max_eval_error = 0;
    eval_cost = 100000;
    EXPECT_EQ(run(cmd + " b", "%s 'b'", 1)[0], "1");
    EXPECT_EQ(run("x y b", "%s 'b'", 1), (Result{"1", "\"x y\""}));
}

} // namespace
