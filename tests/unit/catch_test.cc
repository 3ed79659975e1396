// Error contexts, catch and throw, runaway errors, the error path with the
// master's error handler, fatal errors and shutdown.
#include <optional>

#include "driver/master.h"
#include "driver/error_report.h"
#include "driver/shutdown.h"
#include "interpreter/funptr_call.h"
#include "values/array.h"
#include "values/mapping.h"
#include "tests/unit/test_asm.h"

namespace {

using namespace asm_test;

// ==== Test efuns ====

// throw(value)
void test_throw() {
    // The old catch value is released before the new one takes its place. The thrown value then
    // moves off the stack with its reference, so its count is neither raised nor lowered, and
    // throw_error starts the unwinding.
    free_svalue(&catch_value, "test throw");
    catch_value = *sp--;
    throw_error();
}
// error(text)
void test_error() {
    error("%s", sp->u.string);
}
// map(x, callback, extra...): calls the callback with x (and the extras),
// returns what it returned.
void test_callback() {
    function_to_call_t ftc;
    // The 1 is the index of the callback among the efun's arguments, counted from 0: x is argument
    // 0, the function or its name argument 1, and an object or extra values follow.
    process_efun_callback(1, &ftc, F_MAP);
    // The first argument lies st_num_arg - 1 slots below the top, so for map(x, cb) this is sp -
    // 1. It must be computed before the push, which moves sp.
    svalue_t *args = sp - st_num_arg + 1;
    push_svalue(args);
    svalue_t *r = call_efun_callback(&ftc, 1);
    // The result gets a reference of its own before the arguments are popped, so releasing them
    // cannot take it away. A null r leaves the plain 0. The last line then moves the result onto
    // the stack without counting it again.
    svalue_t result = const0;
    if (r) assign_svalue_no_free(&result, r);
    pop_n_elems(st_num_arg);
    *++sp = result;
}
// fatal()
void test_fatal() {
    fatal("fatal from a script");
}

// Fixture that puts the test efuns above in the slots of F_THROW, F_ERROR and F_MAP, so bytecode
// using these opcodes reaches them. The instruction row of F_MAP is global state, changed for each
// test and put back afterwards.
class Catch : public Machine {
  protected:
    void SetUp() override {
        Machine::SetUp();
        efuns.set(F_THROW, test_throw);
        efuns.set(F_ERROR, test_error);
        efuns.set(F_MAP, test_callback);
        // the test callback efun takes any value first
        saved_map_row = instrs[F_MAP];
        // Some tests hand this efun a plain number first, such as the 5 that a function pointer
        // divides by, so the first argument must not be limited to what map() takes.
        instrs[F_MAP].type[0] = T_ANY;
    }
    void TearDown() override {
        // instrs outlives the fixture, so without this the widened row would stay in force for
        // tests that run later in the same process.
        instrs[F_MAP] = saved_map_row;
        Machine::TearDown();
    }
    EfunTable efuns;
    instr_t saved_map_row;
};

// ==== Catch results ====

TEST_F(Catch, TheValueOfACatch) {
    // Five functions each end a catch block differently: a driver error, normal completion, a
    // thrown array, an error with a given text and a thrown 0. Each returns what its catch block
    // left on the stack.
    ProgramBuilder b("catch.c");
    int msg = b.string("custom");
    b.declare("div", 0, 0)
        .declare("fine", 0, 0)
        .declare("thrown", 0, 0)
        .declare("raised", 0, 0)
        .declare("zero", 0, 0);
    // The division fails, so the pop after it does not run. It is there because the block must
    // leave the stack level on paper: 1 and 0 become one quotient, which the pop removes.
    b.code("div").catch_block([](Code &c) { c.one().zero().op(F_DIVIDE).op(F_POP); }).ret();
    b.code("fine").catch_block([](Code &c) { c.one().op(F_POP); }).ret();
    // The block builds ({ 3, 4 }) from the two numbers, F_AGGREGATE taking its element count as a
    // 16-bit operand. The check on item[1] therefore expects 4.
    b.code("thrown")
        .catch_block([](Code &c) { c.num(3).num(4).op(F_AGGREGATE).u16(2).efun(F_THROW, 1); })
        .ret();
    b.code("raised").catch_block([&](Code &c) { c.str(msg).efun(F_ERROR, 1); }).ret();
    b.code("zero").catch_block([](Code &c) { c.zero().efun(F_THROW, 1); }).ret();
    Program p(b);
    TestObject ob(p, "catch");
    testing::internal::CaptureStderr();

    // run() gives back the text of an error that escaped the function. The empty string here means
    // that the catch stopped it, and the caught value is looked up in the result instead.
    EXPECT_EQ(run(ob.ob, "div"), "");
    EXPECT_EQ(result_string(), "*Division by zero\n") << "a driver error with its leading *";
    EXPECT_EQ(result_.subtype, STRING_MALLOC);
    EXPECT_EQ(run(ob.ob, "fine"), "");
    EXPECT_EQ(result_.type, T_NUMBER);
    EXPECT_EQ(result_number(), 0);
    EXPECT_EQ(run(ob.ob, "thrown"), "");
    ASSERT_EQ(result_.type, T_ARRAY);
    EXPECT_EQ(result_.u.arr->item[1].u.number, 4);
    EXPECT_EQ(run(ob.ob, "raised"), "");
    // The text has no newline because the program's string has none; the leading * is put there by
    // the error path, not by test_error.
    EXPECT_EQ(result_string(), "*custom");
    EXPECT_EQ(run(ob.ob, "zero"), "");
    EXPECT_EQ(result_number(), 0) << "a thrown 0 is 0";
    testing::internal::GetCapturedStderr();
    // After the results have been handed over, the global must not keep a string or array alive,
    // nor pass it on to the next catch.
    EXPECT_EQ(catch_value.type, T_NUMBER);
}

TEST_F(Catch, AThrownArrayIsTheSameArray) {
    ProgramBuilder b("same.c");
    b.declare("f", 1, 0);
    b.code("f").catch_block([](Code &c) { c.local(0).efun(F_THROW, 1); }).ret();
    Program p(b);
    TestObject ob(p, "same");
    array_t *a = allocate_array(1);
    svalue_t av{T_ARRAY, 0, 0, {.arr = a}};
    EXPECT_EQ(run(ob.ob, "f", {av}), "");
    ASSERT_EQ(result_.type, T_ARRAY);
    EXPECT_EQ(result_.u.arr, a);
    // The returned array can be held both by the fixture's result and by the driver's last return
    // value. Both are emptied before the count is read, and set to const0 so that a later release
    // does not free the array twice.
    free_svalue(&result_, "test");
    result_ = const0;
    free_svalue(&apply_ret_value, "test");
    apply_ret_value = const0;
    EXPECT_EQ(a->ref, 1u) << "no reference lost or left behind";
    free_array(a);
}

// With no catch block around it, throw becomes an ordinary error with a text of its own, and the
// thrown 1 is not what the caller gets.
TEST_F(Catch, ThrowWithoutCatch) {
    ProgramBuilder b("nocatch.c");
    b.declare("f", 0, 0);
    b.code("f").num(1).efun(F_THROW, 1).ret0();
    Program p(b);
    TestObject ob(p, "nocatch");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(ob.ob, "f"), "*Throw with no catch.\n");
    testing::internal::GetCapturedStderr();
}

TEST_F(Catch, LocalsKeepTheirValuesAndBlockValuesAreReleased) {
    // f(arr): local 1 = 5; catch { push arr; push arr; 1/0 }; return local 1
    ProgramBuilder b("keep.c");
    b.declare("f", 1, 1);
    // At the division the stack holds two copies of the array, then 1 and 0, all pushed inside the
    // block. Unwinding must release these but keep local 1. The error string left by the catch is
    // popped, and the 5 is returned.
    b.code("f")
        .num(5)
        .assign_local(1)
        // The block fails at the division; the pops after it keep its code
        // balanced, as every catch block must be, and never run.
        .catch_block([](Code &c) {
            c.local(0).local(0).one().zero().op(F_DIVIDE).op(F_POP).op(F_POP).op(F_POP);
        })
        .op(F_POP)
        .local(1)
        .ret();
    Program p(b);
    TestObject ob(p, "keep");
    array_t *a = allocate_array(1);
    svalue_t av{T_ARRAY, 0, 0, {.arr = a}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(ob.ob, "f", {av}), "");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result_number(), 5);
    EXPECT_EQ(a->ref, 1u) << "the copies pushed inside the block were released";
    free_array(a);
}

// ==== Returns inside catch ====

TEST_F(Catch, ReturnInsideCatchLeavesTheFunction) {
    ProgramBuilder b("ret.c");
    b.declare("simple", 0, 0).declare("nested", 0, 0).declare("caller", 0, 0).declare("zero", 0, 0);
    b.code("simple").catch_block([](Code &c) { c.num(5).ret(); }).op(F_POP).num(9).ret();
    // The inner return must leave both blocks and the function at once. If it left just the inner
    // block, the result would be 9 from the code below; the 100 waiting in the outer block must be
    // dropped too.
    b.code("nested")
        .catch_block([](Code &c) {
            c.num(100).catch_block([](Code &d) { d.num(6).ret(); }).op(F_POP).op(F_POP);
        })
        .op(F_POP)
        .num(9)
        .ret();
    // The 1 pushed before the block lies under the returned 0, so a return that cleaned up just
    // the block's own values would leave it on the stack.
    b.code("zero").num(1).catch_block([](Code &c) { c.ret0(); }).ret();
    int nested = b.index("nested");
    // The return from inside the nested blocks must end one call, not the caller as well: 6 comes
    // back, the addition still runs, and the result is 7.
    b.code("caller").call(nested, 0).one().op(F_ADD).ret();
    Program p(b);
    TestObject ob(p, "ret");
    struct Case {
        const char *fun;
        int expect;
    } cases[] = {{"simple", 5}, {"nested", 6}, {"caller", 7}, {"zero", 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(run(ob.ob, c.fun), "") << c.fun;
        EXPECT_EQ(result_number(), c.expect) << c.fun;
        EXPECT_EQ(catch_value.type, T_NUMBER);
        EXPECT_EQ(catch_value.u.number, 0) << c.fun;
        // sp points at the topmost value, so one below start_of_stack means an empty stack:
        // neither the 100 nor the 1 pushed before a return was left behind.
        EXPECT_EQ(sp, start_of_stack - 1) << c.fun;
    }
}

// ==== Runaways ====

TEST_F(Catch, RunningOutOfBudgetCannotBeCaught) {
    ProgramBuilder b("budget.c");
    b.declare("one", 0, 0).declare("two", 0, 0);
    // The label is bound to the branch itself, so this jumps to its own start until the evaluation
    // budget is used up.
    auto forever = [](Code &c) {
        int top = c.label();
        c.bind(top).branch(F_BBRANCH, top);
    };
    b.code("one").catch_block(forever).ret();
    // With two blocks around the loop, the outer one must not catch what the inner one had to let
    // through.
    b.code("two").catch_block([&](Code &c) { c.catch_block(forever).op(F_POP); }).ret();
    Program p(b);
    TestObject ob(p, "budget");
    max_cost = 10000;
    for (const char *f : {"one", "two"}) {
        // The first function uses up the whole budget, so it is filled again before the second.
        // Otherwise the second would start with nothing left and might fail before entering its
        // blocks.
        eval_cost = max_cost;
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(ob.ob, f), "*Can't catch eval cost too big error.\n") << f;
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("eval_cost too big"), std::string::npos);
        // The flag for this kind of error must be cleared once it has been dealt with, or later
        // errors would still count as ones that cannot be caught.
        EXPECT_EQ(max_eval_error, 0);
    }
}

TEST_F(Catch, ACatchInTheFiftiethFrameIsTooDeep) {
    // f(n) = n ? f(n - 1) : catch(0)
    ProgramBuilder b("fifty.c");
    b.declare("f", 1, 0);
    int f = b.index("f");
    Code &c = b.code("f");
    int base = c.label();
    // Each level takes one frame and passes n - 1 down; at n = 0 the branch skips the call and
    // goes to the catch block at the bottom.
    c.local(0).branch(F_BRANCH_WHEN_ZERO, base).local(0).one().op(F_SUBTRACT).call(f, 1).ret();
    c.bind(base).catch_block([](Code &d) { d.zero().op(F_POP); }).ret();
    Program p(b);
    TestObject ob(p, "fifty");
    testing::internal::CaptureStderr();
    // Counting n = 48 down to 0 gives 49 function frames, and the catch adds the 50th, which still
    // fits. Starting from 49 fills all 50 with functions and leaves no room for the catch.
    EXPECT_EQ(run(ob.ob, "f", {number(48)}), "") << "the catch's frame is the 50th";
    EXPECT_EQ(run(ob.ob, "f", {number(49)}), "*Can't catch too deep recursion error.\n");
    testing::internal::GetCapturedStderr();
}

// ==== Re-entry from efun callbacks ====

TEST_F(Catch, EfunCallbackInsideNestedCatches) {
    // cb(x) = 20 / x[0]; f(x): local 1 = the inner catch's value, local 2 the
    // callback's result; returns ({ outer catch, local 1, local 2 }).
    ProgramBuilder b("reenter.c");
    int cb_name = b.string("cb");
    b.declare("cb", 1, 0).declare("f", 1, 2);
    // F_INDEX takes the index from below the array, hence the zero before local 0. For ({ 4 }) the
    // callback computes 20 / 4 = 5; for ({ 0 }) it divides by zero.
    b.code("cb").num(20).zero().local(0).op(F_INDEX).op(F_DIVIDE).ret();
    // The error has to cross from the callback through the C++ frame of the efun back to the inner
    // block. The outer block's value stays on the stack as the first array element, so it shows
    // whether the outer catch was hit as well.
    b.code("f")
        .catch_block([&](Code &outer) {
            outer
                .catch_block([&](Code &inner) {
                    inner.local(0).str(cb_name).efunv(F_MAP, 2).assign_local(2);
                })
                .assign_local(1);
        })
        .local(1)
        .local(2)
        .op(F_AGGREGATE)
        .u16(3)
        .ret();
    Program p(b);
    TestObject ob(p, "reenter");
    testing::internal::CaptureStderr();

    array_t *four = allocate_array(1), *zero = allocate_array(1);
    four->item[0] = number(4);
    EXPECT_EQ(run(ob.ob, "f", {svalue_t{T_ARRAY, 0, 0, {.arr = four}}}), "");
    ASSERT_EQ(result_.type, T_ARRAY);
    EXPECT_EQ(result_.u.arr->item[0].u.number, 0);
    EXPECT_EQ(result_.u.arr->item[1].u.number, 0);
    EXPECT_EQ(result_.u.arr->item[2].u.number, 5);

    EXPECT_EQ(run(ob.ob, "f", {svalue_t{T_ARRAY, 0, 0, {.arr = zero}}}), "");
    free_array(four);
    free_array(zero);
    ASSERT_EQ(result_.type, T_ARRAY);
    EXPECT_EQ(result_.u.arr->item[0].u.number, 0) << "the outer block ended normally";
    ASSERT_EQ(result_.u.arr->item[1].type, T_STRING);
    EXPECT_STREQ(result_.u.arr->item[1].u.string, "*Division by zero\n");
    EXPECT_EQ(result_.u.arr->item[2].subtype, NUMBER_UNDEFINED) << "never assigned";
    testing::internal::GetCapturedStderr();
}

TEST_F(Catch, CallbackObjectChecks) {
    ProgramBuilder b("cbchk.c");
    int cb_name = b.string("cb");
    b.declare("cb", 1, 0).declare("f", 0, 0);
    b.code("cb").local(0).ret();
    // The third argument of the efun names the object to call in. A 5 is neither a string nor an
    // object, so the check fails before any callback is made.
    b.code("f").str(cb_name).str(cb_name).num(5).efunv(F_MAP, 3).ret();
    Program p(b);
    TestObject ob(p, "cbchk");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(ob.ob, "f"), "*Bad argument 3 to map()\nExpected: string or object Got: 5.\n");
    testing::internal::GetCapturedStderr();

    // The target is filled in by hand to get past the checks made when an efun starts. This stands
    // for an object that was destructed after those checks but before one of the calls.
    function_to_call_t ftc{};
    ftc.ob = ob.ob;
    ftc.f.str = "cb";
    ob.ob->flags |= O_DESTRUCTED;
    push_number(1);
    try {
        call_efun_callback(&ftc, 1);
        ADD_FAILURE() << "no error";
    } catch (error_unwind &) {
    }
    EXPECT_STREQ(error_text, "*Object destructed during efun callback.\n");
    ob.ob->flags &= ~O_DESTRUCTED;
    // The error was caught here in C++ with no script context around it, so the pushed argument is
    // still on the stack and must be removed by hand.
    pop_stack();
}

TEST_F(Catch, CallbacksThroughFunctionPointersAndTheirErrors) {
    // map(x, (: 10 / $1 :)) inside a catch; the loop state of a foreach
    // around the error is dropped with the stack.
    ProgramBuilder b("cbfp.c");
    b.declare("f", 1, 0).declare("g", 1, 1);
    // The body is assembled on its own first, because the constructor instruction needs its length
    // in bytes as an operand before the body's code follows inline.
    Code body;
    body.num(10).local(0).op(F_DIVIDE).ret();
    auto pointer = [&](Code &c) {
        c.zero().op(F_FUNCTION_CONSTRUCTOR).u8(FP_FUNCTIONAL).u8(1).u16(int(body.bytes.size()));
        c.bytes.insert(c.bytes.end(), body.bytes.begin(), body.bytes.end());
    };
    Code &f = b.code("f");
    f.catch_block([&](Code &c) {
         c.local(0);
         pointer(c);
         // Throwing the callback's result makes it the value of the catch. For x = 5 that is 10 /
         // 5 = 2, which proves that the callback ran to its end.
         c.efunv(F_MAP, 2).op(F_THROW);
     }).ret();
    Code &g = b.code("g");
    g.catch_block([&](Code &c) {
         int top = c.label(), next = c.label();
         // The loop runs over a one-element array and starts with a jump to the test at the
         // bottom, which goes back to top while elements remain. With x = 0 the first round fails
         // inside the callback, so the loop's normal end, where its state would be dropped, is not
         // reached.
         c.num(1).op(F_AGGREGATE).u16(1).op(F_FOREACH).u8(0).u8(1).branch(F_BRANCH, next);
         c.bind(top).local(0);
         pointer(c);
         c.efunv(F_MAP, 2).op(F_POP);
         c.bind(next).op(F_NEXT_FOREACH).offset_to(top);
     }).ret();
    Program p(b);
    TestObject ob(p, "cbfp");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(ob.ob, "f", {number(5)}), "");
    EXPECT_EQ(result_number(), 2) << "the callback's result came back and was thrown";
    EXPECT_EQ(run(ob.ob, "f", {number(0)}), "");
    EXPECT_EQ(result_string(), "*Division by zero\n");
    EXPECT_EQ(run(ob.ob, "g", {number(0)}), "");
    EXPECT_EQ(result_string(), "*Division by zero\n");
    EXPECT_EQ(stack_in_use_as_temporary, 0) << "the loop state went with the unwound stack";
    testing::internal::GetCapturedStderr();
}

TEST_F(Catch, SafeApplyWithoutRoomForAFrameGivesNull) {
    // f(n) = n ? f(n - 1) : efun that safe_applies "g" with one argument
    // the "throw" row is one argument and no result; this test efun leaves
    // one, and the program is checked with the row it runs with
    instr_t saved = instrs[F_THROW];
    instrs[F_THROW].ret_type = TYPE_MIXED;
    ProgramBuilder b("room.c");
    b.declare("f", 1, 0).declare("g", 1, 0);
    int f = b.index("f");
    Code &c = b.code("f");
    int base = c.label();
    c.local(0).branch(F_BRANCH_WHEN_ZERO, base).local(0).one().op(F_SUBTRACT).call(f, 1).ret();
    c.bind(base).num(3).efun(F_THROW, 1).ret();
    b.code("g").local(0).ret();
    Program p(b);
    TestObject ob(p, "room");
    // The lambda below has no captures; it can use these two because they are static.
    static object_t *target;
    static int got;
    target = ob.ob;
    efuns.set(F_THROW, [] {
        // The efun's one argument also serves as the argument of the call, so it must be gone
        // afterwards whether or not the call took place. A got of -1 would mean that the stack
        // came back at another height.
        svalue_t *before = sp - 1;
        got = safe_apply("g", target, 1, ORIGIN_DRIVER) ? 1 : 0;
        if (sp != before) got = -1;
        push_number(got);
    });
    // Eleven frames are in use when the efun runs here, and all 50 when f starts from 49. The
    // second run still ends without an error, because the lack of room is reported by a null
    // result and not raised.
    EXPECT_EQ(run(ob.ob, "f", {number(10)}), "");
    EXPECT_EQ(result_number(), 1) << "room: called";
    EXPECT_EQ(run(ob.ob, "f", {number(49)}), "");
    EXPECT_EQ(result_number(), 0) << "the 50th frame: no context, no call, the argument popped";
    instrs[F_THROW] = saved;
}

// loop() { loop(); } called with two arguments keeps neither, and its
// too-deep error comes with nothing of its own on the stack: a protected
// call must then pop no further than where its arguments began.
TEST_F(Catch, AFailedProtectedCallLeavesTheValuesBelowItsArguments) {
    ProgramBuilder b("surplus.c");
    b.declare("loop", 0, 0);
    int loop = b.index("loop");
    b.code("loop").call(loop, 0).op(F_POP).ret0();
    Program p(b);
    TestObject ob(p, "surplus");
    testing::internal::CaptureStderr();
    push_number(7); // the caller's value
    // This marks the height that both protected calls must come back to. Popping too little would
    // leave the 1 and 2 behind; popping too much would take the caller's 7.
    svalue_t *mine = sp;
    push_number(1);
    push_number(2);
    EXPECT_EQ(safe_apply("loop", ob.ob, 2, ORIGIN_DRIVER), nullptr);
    EXPECT_EQ(sp, mine) << "safe_apply";
    // The pointer's owner is taken from current_object when it is made, so this is set just for
    // the creation.
    current_object = ob.ob;
    funptr_t *f = make_lfun_funp(loop, nullptr);
    current_object = nullptr;
    push_number(1);
    push_number(2);
    EXPECT_EQ(safe_call_function_pointer(f, 2), nullptr);
    EXPECT_EQ(sp, mine) << "safe_call_function_pointer";
    EXPECT_EQ(sp->u.number, 7);
    pop_stack();
    free_funp(f);
    testing::internal::GetCapturedStderr();
}

// ==== The master's error handler ====

class MasterHandler : public Catch {
  protected:
    // A master whose error_handler(m, caught) keeps its arguments in v0 and
    // v1, counts its calls in v2 and returns handler_result.
    void make_master(int variant) {
        ProgramBuilder b("master.c");
        b.variables(3).declare("error_handler", 2, 0);
        int text = b.string("handled: see above\n");
        Code &c = b.code("error_handler");
        c.local(0).global_lvalue(0).op(F_VOID_ASSIGN);
        c.local(1).global_lvalue(1).op(F_VOID_ASSIGN);
        c.global_lvalue(2).op(F_INC);
        // Variant 1 answers with a string, variant 2 fails with a division by zero, and other
        // numbers fall through to the plain return of 0. All of them have stored the arguments and
        // counted the call by then.
        if (variant == 1) c.str(text).ret();
        if (variant == 2) c.one().zero().op(F_DIVIDE).ret(); // fails itself
        c.ret0();
        prog = b.build();
        master.emplace(prog, "master");
        get_master_applies(master->ob);
        master_ob = master->ob;
    }
    void TearDown() override {
        if (master) {
            // The driver's pointer is cleared before the object goes, and the object goes before
            // the program it runs. Tests that made no master skip all this.
            master_ob = nullptr;
            master.reset();
            free_prog(prog, 1);
        }
        Catch::TearDown();
    }
    svalue_t *var(int i) { return &master->ob->variables[i]; }
    std::optional<TestObject> master;
    program_t *prog = nullptr;
};

TEST_F(MasterHandler, TheErrorMappingHasItsSixKeys) {
    make_master(0);
    ProgramBuilder b("catcher.c");
    b.declare("caught", 0, 0).declare("uncaught", 0, 0);
    b.code("caught").catch_block([](Code &c) { c.one().zero().op(F_DIVIDE).op(F_POP); }).ret();
    b.code("uncaught").one().zero().op(F_DIVIDE).ret();
    Program p(b);
    TestObject ob(p, "catcher");

    EXPECT_EQ(run(ob.ob, "caught"), "");
    EXPECT_EQ(result_string(), "*Division by zero\n");
    // The counter shows that the handler ran even though the error was caught, so catching an
    // error does not hide it from the master.
    EXPECT_EQ(var(2)->u.number, 1);
    EXPECT_EQ(var(1)->u.number, 1) << "the caught indicator";
    ASSERT_EQ(var(0)->type, T_MAPPING);
    mapping_t *m = var(0)->u.map;
    EXPECT_EQ(MAP_COUNT(m), 6u);
    auto entry = [&](const char *key) { return find_string_in_mapping(m, key); };
    ASSERT_EQ(entry("error")->type, T_STRING);
    EXPECT_STREQ(entry("error")->u.string, "*Division by zero\n");
    ASSERT_EQ(entry("program")->type, T_STRING);
    EXPECT_STREQ(entry("program")->u.string, "/catcher.c");
    ASSERT_EQ(entry("object")->type, T_OBJECT);
    EXPECT_EQ(entry("object")->u.ob, ob.ob);
    EXPECT_EQ(entry("trace")->type, T_ARRAY);
    ASSERT_EQ(entry("file")->type, T_STRING);
    EXPECT_EQ(entry("file")->u.string[0], '/');
    EXPECT_EQ(entry("line")->type, T_NUMBER);

    EXPECT_EQ(run(ob.ob, "uncaught"), "*Division by zero\n");
    EXPECT_EQ(var(2)->u.number, 2);
    EXPECT_EQ(var(1)->subtype, NUMBER_UNDEFINED) << "one argument only";
    // The stored mapping holds a reference to ob, which is destroyed at the end of this test body,
    // while the master lives until TearDown. Its reference has to be given up first.
    free_svalue(var(0), "test");
    *var(0) = const0;
}

TEST_F(MasterHandler, AStringResultGoesToTheDebugLog) {
    make_master(1);
    ProgramBuilder b("logged.c");
    b.declare("f", 0, 0);
    b.code("f").one().zero().op(F_DIVIDE).ret();
    Program p(b);
    TestObject ob(p, "logged");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(ob.ob, "f"), "*Division by zero\n");
    std::string log = testing::internal::GetCapturedStderr();
    // The handler's returned text is logged, while the caller still receives the original error
    // message.
    EXPECT_NE(log.find("handled: see above\n"), std::string::npos) << log;
    free_svalue(var(0), "test");
    *var(0) = const0;
}

TEST_F(MasterHandler, AnErrorInTheHandlerIsReportedOnceWithoutTheMaster) {
    make_master(2);
    ProgramBuilder b("twice.c");
    b.declare("uncaught", 0, 0).declare("caught", 0, 0);
    // The script fails in F_MOD and the handler in F_DIVIDE, so the text that comes out tells
    // which of the two errors got through.
    b.code("uncaught").one().zero().op(F_MOD).ret();
    b.code("caught").catch_block([](Code &c) { c.one().zero().op(F_MOD).op(F_POP); }).ret();
    Program p(b);
    TestObject ob(p, "twice");
    for (const char *f : {"uncaught", "caught"}) {
        // The counter is set back for each function, so that 1 means one call for this error and
        // not a running total.
        free_svalue(var(2), "test");
        *var(2) = const0;
        testing::internal::CaptureStderr();
        std::string err = run(ob.ob, f);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Error in error handler: "), std::string::npos) << f << ":\n" << log;
        EXPECT_EQ(var(2)->u.number, 1) << f << ": the master is asked once";
        // Both counters track errors being handled. If either stayed above 0, the next error would
        // look like one raised during the handling of another.
        EXPECT_EQ(num_mudlib_error, 0) << f;
        EXPECT_EQ(num_error, 0) << f;
        if (std::string(f) == "caught") {
            EXPECT_EQ(err, "");
            EXPECT_EQ(result_string(), "*Division by zero\n")
                << "the catch gets the handler's error";
        } else {
            EXPECT_EQ(err, "*Division by zero\n");
        }
    }
    free_svalue(var(0), "test");
    *var(0) = const0;
}

TEST_F(MasterHandler, RunawaysAreReportedWithoutTheMaster) {
    make_master(0);
    ProgramBuilder b("runaway.c");
    b.declare("f", 0, 0);
    int f = b.index("f");
    b.code("f").call(f, 0).ret();
    Program p(b);
    TestObject ob(p, "runaway");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(ob.ob, "f"), "*Too deep recursion.\n");
    std::string log = testing::internal::GetCapturedStderr();
    // A handler call would need another frame just when none is left, so this error is written to
    // the log directly, with the program and object named there.
    EXPECT_EQ(var(2)->u.number, 0) << "the master's handler is not asked";
    EXPECT_NE(log.find("Too deep recursion.\nprogram: /runaway.c, object: /runaway"),
              std::string::npos)
        << log;
}

// ==== Fatal errors ====

TEST_F(Catch, FatalReportsAndAborts) {
    current_object = nullptr;
    // The death test runs the statement in a child process, so the abort does not end the test
    // run. The pattern allows any lines between the two messages, since a dot alone need not match
    // a newline.
    EXPECT_DEATH(fatal("boom %d", 7),
                 "FATAL ERROR: boom 7\nOrvex driver attempting to exit gracefully.\n(.|\n)*"
                 "crash\\(\\) in master called successfully.  Aborting.");
}

TEST_F(MasterHandler, AFatalErrorDuringFatalAbortsAtOnce) {
    // The master's crash() makes a second fatal error.
    ProgramBuilder b("crashing.c");
    b.declare("crash", 3, 0);
    // F_THROW is bound to test_fatal below, so the sequence is: fatal("first") calls crash() in
    // the master, crash() raises a second fatal error, and the driver must abort at once instead
    // of calling crash() again.
    b.code("crash").one().efun(F_THROW, 1).ret0();
    prog = b.build();
    master.emplace(prog, "crashing");
    get_master_applies(master->ob);
    master_ob = master->ob;
    efuns.set(F_THROW, test_fatal);
    EXPECT_DEATH(fatal("first"),
                 "FATAL ERROR: first(.|\n)*Fatal error while shutting down.  Aborting.");
}

// ==== Shutdown ====

TEST_F(Catch, ShutdownShoutsToListenersAndExits) {
    // A listener's catch_tell writes what it hears (to standard error: no
    // one gives commands).
    ProgramBuilder b("listener.c");
    b.declare("catch_tell", 1, 0);
    b.code("catch_tell").local(0).efun(F_WRITE, 1).ret0();
    Program p(b);
    TestObject room(p, "room");
    TestObject player(p, "player");
    player.ob->flags |= O_ENABLE_COMMANDS;
    // The player stands in the room and follows it in the object list, which is built by hand
    // here: obj_list leads to room, then to player. The shout has to walk past the room, which
    // takes no commands, to reach its listener.
    player.ob->super = room.ob;
    room.ob->next_all = player.ob;
    obj_list = room.ob;
    Orvex_is_being_shut_down = 1;
    // The exit happens in a child process, and the 3 given to the call must come out as its exit
    // code. The closing bracket in the pattern is the end of a prefix printed before the shout.
    EXPECT_EXIT(shutdownOrvex(3), testing::ExitedWithCode(3),
                "\\]Orvex driver shouts: shutting down immediately.\n");
    // The child's shutdown changed nothing in this process, so the list still points at the two
    // local objects and must be emptied before they go out of scope.
    obj_list = nullptr;
}

TEST_F(MasterHandler, SlowShutdownAsksTheMaster) {
    // Set explicitly, because an earlier test in the same process may have left the flag at 1,
    // which would make the first check fail.
    Orvex_is_being_shut_down = 0;
    slow_shut_down(6);
    EXPECT_EQ(Orvex_is_being_shut_down, 0) << "no master: nothing happens";
    make_master(0); // no slow_shutdown apply
    slow_shut_down(6);
    EXPECT_EQ(Orvex_is_being_shut_down, 1) << "the driver shuts down itself";
    EXPECT_EQ(sp, start_of_stack - 1);
    Orvex_is_being_shut_down = 0;
}

} // namespace
