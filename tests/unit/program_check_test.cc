// The load-time check of code, on functions made by hand: each malformed
// one is refused with the reason and the place, and the well-formed shapes
// next to them pass.
#include <functional>

#include "compiler/program_check.h"
#include "tests/unit/test_asm.h"

namespace {

using namespace asm_test;

// Adds nothing to DriverTest; it only gives this test a group name of its own.
class ProgramCheck : public driver_test::DriverTest {};

// One row of the table. The problem text is compared as a whole, so the offset in it counts too: a
// byte added before the faulty instruction changes the number to expect.
struct code_case {
    const char *what;
    std::function<void(Code &)> write; // the body of f(a) with one local
    const char *problem;               // "" when the code passes
};

TEST_F(ProgramCheck, EachMalformedFunctionIsRefusedWithItsReason) {
    // Offsets in the problems are code offsets: f is the only function, at 0.
    const code_case cases[] = {
        {"a pop with nothing above the locals", [](Code &c) { c.op(F_POP).ret0(); },
         "stack below the frame at 0"},
        {"a return without a value", [](Code &c) { c.ret(); }, "stack below the frame at 0"},
        {"an operator short of an operand", [](Code &c) { c.one().op(F_ADD).ret(); },
         "stack below the frame at 1"},
        {"two ways into one place at different depths",
         [](Code &c) {
             // The local takes bytes 0-1, the branch 2-4 and the pushed one byte 5, so join is at
             // 6. The taken branch arrives there with nothing above the locals, the fall-through
             // with one value.
             int join = c.label();
             c.local(0).branch(F_BRANCH_WHEN_ZERO, join).one().bind(join).ret0();
         },
         "stack depths 0 and 1 meet at 6"},
        {"a local past the frame", [](Code &c) { c.local(2).ret(); }, "local 2 out of range at 0"},
        {"a pushed local past the frame",
         [](Code &c) { c.op(F_PUSH).u8(2).u8(push_item(PUSH_LOCAL, 0)).u8(push_item(PUSH_LOCAL, 9)).ret(); },
         "local 9 out of range at 0"},
        {"a variable the program does not have", [](Code &c) { c.global(0).ret(); },
         "variable 0 out of range at 0"},
        {"a string past the table", [](Code &c) { c.str(5).ret(); }, "string 5 out of range at 0"},
        {"a branch past the code", [](Code &c) { c.op(F_BRANCH).u16(100); },
         "branch out of the code at 101"},
        {"a branch into another instruction's operand",
         [](Code &c) {
             // The branch lands on the byte operand of F_BYTE, a valid
             // F_RETURN_ZERO when read on its own.
             c.zero().op(F_BRANCH_WHEN_ZERO).u16(3).op(F_BYTE).u8(F_RETURN_ZERO).ret();
         },
         "jump into the middle of an instruction at 5"},
        {"code that runs off its end", [](Code &c) { c.one(); }, "code runs past its end at 0"},
        {"a catch end outside any catch", [](Code &c) { c.op(F_END_CATCH); },
         "catch end without its catch at 0"},
        {"a catch block that leaves a value",
         [](Code &c) { c.catch_block([](Code &b) { b.one(); }).ret(); },
         "catch end without its catch at 4"},
        {"a loop end without a loop", [](Code &c) { c.op(F_EXIT_FOREACH).ret0(); },
         "loop end without its loop state at 0"},
        {"a loop end with a value above the loop's state",
         [](Code &c) { c.local(0).op(F_FOREACH).u8(0).u8(1).one().op(F_EXIT_FOREACH).ret0(); },
         "loop end without its loop state at 6"},
        {"a spread that no call takes",
         [](Code &c) { c.local(0).op(F_EXPAND_VARARGS).u8(0).ret(); }, "spread not taken at 4"},
        {"a spread below the values the call counts",
         [](Code &c) { c.local(0).one().op(F_EXPAND_VARARGS).u8(1).call(0, 1).ret(); },
         "spread not taken at 5"},
        {"spreads out of order",
         [](Code &c) {
             // A spread names its value by the distance from the top of the stack. The one at 4
             // takes the top value, the one at 6 the value below it; the deeper one has to come
             // first, as in the passing case with 1 and then 0.
             c.local(0).local(0).op(F_EXPAND_VARARGS).u8(0).op(F_EXPAND_VARARGS).u8(1).call(0, 2).ret();
         },
         "bad spread at 6"},
        {"a frame deeper than the value stack",
         [](Code &c) {
             // A count byte holds at most 255, so several pushes are needed. Each is 2 + 255 = 257
             // bytes long: three leave 765 values and end at 771, where the fourth would bring the
             // depth to 1020.
             for (int run = 0; run < 4; run++) {
                 c.op(F_PUSH).u8(255);
                 for (int i = 0; i < 255; i++)
                     c.u8(push_item(PUSH_NUMBER, 1));
             }
             c.ret();
         },
         "stack deeper than the value stack at 771"},
        {"a functional whose bound values a spread counts",
         [](Code &c) {
             // The body reads its bound value as local 0; the spread may
             // leave the array of bound values empty.
             c.local(0).op(F_EXPAND_VARARGS).u8(0).op(F_AGGREGATE).u16(1);
             // The 3 is the length of the body that follows, two bytes for the local and one for
             // its return; the return after that belongs to f.
             c.op(F_FUNCTION_CONSTRUCTOR).u8(FP_FUNCTIONAL).u8(0).u16(3).local(0).ret();
             c.ret();
         },
         "bound values of the function at 7 not known"},

        // Well-formed neighbours of the cases above.
        {"a functional reading the value its aggregate binds",
         [](Code &c) {
             c.local(0).op(F_AGGREGATE).u16(1);
             // With no spread, the aggregate of 1 binds exactly one value, so local 0 is in range
             // for a body that takes no arguments of its own.
             c.op(F_FUNCTION_CONSTRUCTOR).u8(FP_FUNCTIONAL).u8(0).u16(3).local(0).ret();
             c.ret();
         },
         ""},
        {"a spread counted by its call",
         [](Code &c) {
             c.local(0).local(0).op(F_EXPAND_VARARGS).u8(1).op(F_EXPAND_VARARGS).u8(0).call(0, 2).ret();
         },
         ""},
        {"a loop that ends its state",
         [](Code &c) {
             int test = c.label(), body = c.label();
             // The loop is entered at its test, before the body. Falling out of F_NEXT_FOREACH is
             // the ordinary end of the loop, so no F_EXIT_FOREACH follows.
             c.local(0).op(F_FOREACH).u8(0).u8(1).branch(F_BRANCH, test);
             c.bind(body).op(F_BREAK_POINT);
             c.bind(test).branch(F_NEXT_FOREACH, body).ret0();
         },
         ""},
        {"a balanced catch block",
         [](Code &c) { c.catch_block([](Code &b) { b.one().op(F_POP); }).ret(); }, ""},
        {"two ways in at the same depth",
         [](Code &c) {
             int other = c.label(), join = c.label();
             // Both ways bring one value to join at 10: the one pushed at 5, or the zero pushed at
             // 9.
             c.local(0).branch(F_BRANCH_WHEN_ZERO, other).one().branch(F_BRANCH, join);
             c.bind(other).zero().bind(join).ret();
         },
         ""},
    };
    for (const code_case &k : cases) {
        SCOPED_TRACE(k.what);
        ProgramBuilder b("check.c");
        // One argument and one local make a frame of two slots, so local 2 is the first out of
        // range. The builder has to accept malformed code here, because the check under test is
        // the explicit call below.
        b.unchecked().declare("f", 1, 1);
        k.write(b.code("f"));
        Program p(b);
        program_check_t check;
        // The result and the text are tested separately: a pass must return true and also leave
        // the problem empty.
        EXPECT_EQ(check_program(p, &check), k.problem[0] == '\0');
        EXPECT_EQ(check.problem, k.problem);
    }
}

} // namespace
