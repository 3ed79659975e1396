// Function pointers: the constructor instruction, bound arguments, the four
// kinds of call, efun defaults and counts, owners, the protected call,
// program pinning, and simul_efun calls.
#include "values/array.h"
#include "interpreter/funptr_call.h"
#include "values/funptr.h"
#include "interpreter/upcalls.h"
#include "tests/unit/test_asm.h"

namespace {

using namespace asm_test;

// upper_case(s): a new malloced copy
void test_copy_string() {
    // The copy is made before the pop, because popping may free the string that sp points at; the
    // new copy is then handed to the stack as the result.
    char *s = int_string_copy(sp->u.string);
    pop_stack();
    push_malloced_string(s);
}
// all_inventory(ob): returns its argument
void test_identity() {}

// Replaces upper_case and all_inventory with the two functions above, so the pointer tests depend
// on argument handling and not on the efuns' real work.
class Funptr : public Machine {
  protected:
    void SetUp() override {
        Machine::SetUp();
        efuns.set(F_UPPER_CASE, test_copy_string);
        efuns.set(F_ALL_INVENTORY, test_identity);
    }
    EfunTable efuns;
};

// Code that leaves a functional pointer: bound values, constructor, body.
template <class F> void functional(Code &c, std::vector<int> bound, int num_arg, F &&body) {
    // Whatever is bound is left on the stack as one value, an array or 0 when nothing is bound,
    // and the constructor instruction takes it from there. With {1, 2} this pushes 1 and 2 and
    // gathers them into a two-element array.
    for (int v : bound)
        c.num(v);
    if (bound.empty())
        c.zero();
    else
        c.op(F_AGGREGATE).u16(int(bound.size()));
    // The body is assembled apart first, because its length is an operand that stands before it.
    // It then follows the operands inline, and the maker's own code goes on right after its last
    // byte, so a wrong length would make execution resume in the wrong place.
    Code inner;
    body(inner);
    inner.resolve();
    c.op(F_FUNCTION_CONSTRUCTOR).u8(FP_FUNCTIONAL).u8(num_arg).u16(int(inner.bytes.size()));
    c.bytes.insert(c.bytes.end(), inner.bytes.begin(), inner.bytes.end());
}

TEST_F(Funptr, BoundArgumentsComeFirstAndCountInTheParameters) {
    // f(x) = evaluate((: $1 * 100 + $2 * 10 + $3 :) bound to 1, 2, x)
    ProgramBuilder b("bound.c");
    b.declare("f", 1, 0);
    Code &c = b.code("f");
    // One declared parameter, yet the body reads locals 0 to 2: the bound 1 and 2 fill the first
    // two and x lands in local 2. With x = 3 this is 1 * 100 + 2 * 10 + 3 = 123.
    functional(c, {1, 2}, 1, [](Code &in) {
        in.local(0)
            .num(100)
            .op(F_MULTIPLY)
            .local(1)
            .num(10)
            .op(F_MULTIPLY)
            .op(F_ADD)
            .local(2)
            .op(F_ADD)
            .ret();
    });
    c.local(0).efunv(F__EVALUATE, 2).ret();
    Program p(b);
    TestObject ob(p, "bound");
    EXPECT_EQ(run(ob.ob, "f", {number(3)}), "");
    EXPECT_EQ(result_number(), 123);
    EXPECT_EQ(p.prog->func_ref, 0u) << "the pointer was released, and its pin with it";
}

TEST_F(Funptr, LocalFunctionAndAnonymousPointers) {
    ProgramBuilder b("kinds.c");
    b.declare("twice", 1, 0, DECL_PROTECTED).declare("local", 0, 0).declare("anon", 0, 0);
    b.code("twice").local(0).local(0).op(F_ADD).ret();
    // evaluate gets two values, the pointer and 21; twice adds its argument to itself and gives
    // 42. The operand after FP_LOCAL is the function's index in the program, taken from the
    // builder.
    b.code("local")
        .zero()
        .op(F_FUNCTION_CONSTRUCTOR)
        .u8(FP_LOCAL)
        .u16(b.index("twice"))
        .num(21)
        .efunv(F__EVALUATE, 2)
        .ret();
    // (: int a, b; a = $1; b = a + 1; return a * b :) with one parameter and two locals
    Code body;
    // Local 0 is the parameter and locals 1 and 2 are a and b. Called with 6, a becomes 6, b
    // becomes 7 and the product is 42.
    body.local(0)
        .assign_local(1)
        .local(1)
        .one()
        .op(F_ADD)
        .assign_local(2)
        .local(1)
        .local(2)
        .op(F_MULTIPLY)
        .ret();
    // Operands in order: kind, one parameter, two locals, body length. The body bytes must follow
    // at once, which is why they are appended before the code that pushes 6 and calls.
    b.code("anon")
        .op(F_FUNCTION_CONSTRUCTOR)
        .u8(FP_ANONYMOUS)
        .u8(1)
        .u8(2)
        .u16(int(body.bytes.size()));
    b.code("anon").bytes.insert(b.code("anon").bytes.end(), body.bytes.begin(), body.bytes.end());
    b.code("anon").num(6).efunv(F__EVALUATE, 2).ret();
    Program p(b);
    TestObject ob(p, "kinds");
    EXPECT_EQ(run(ob.ob, "local"), "");
    EXPECT_EQ(result_number(), 42) << "a protected function through a local pointer";
    EXPECT_EQ(run(ob.ob, "anon"), "");
    EXPECT_EQ(result_number(), 42);
}

TEST_F(Funptr, EvaluateOfANonFunctionIsTheValue) {
    ProgramBuilder b("eval.c");
    b.declare("f", 0, 0);
    b.code("f").num(7).num(8).num(9).efunv(F__EVALUATE, 3).ret();
    Program p(b);
    TestObject ob(p, "eval");
    EXPECT_EQ(run(ob.ob, "f"), "");
    EXPECT_EQ(result_number(), 7);
}

TEST_F(Funptr, EfunPointersApplyDefaultsAndCounts) {
    ProgramBuilder b("efp.c");
    b.declare("f", 0, 0);
    b.code("f").ret0();
    Program p(b);
    TestObject maker(p, "maker");
    TestObject caller(p, "caller");

    // A pointer's owner is the current object at the time it is made. Switching from maker to
    // caller before the call tells the owner apart from the object that happens to be current.
    current_object = maker.ob;
    funptr_t *inv = make_efun_funp(F_ALL_INVENTORY, nullptr);
    funptr_t *upper = make_efun_funp(F_UPPER_CASE, nullptr);
    current_object = caller.ob;

    svalue_t *r = call_function_pointer(inv, 0);
    ASSERT_EQ(r->type, T_OBJECT);
    EXPECT_EQ(r->u.ob, maker.ob) << "the default this_object() is the pointer's owner";
    clear_ret();

    struct Case {
        funptr_t *f;
        int nargs;
        const char *error;
    } cases[] = {
        {upper, 0, "*Too few arguments to efun upper_case in efun pointer.\n"},
        {upper, 2, "*Too many arguments to efun upper_case in efun pointer.\n"},
        {upper, 1, "*Bad argument 1 to upper_case()\nExpected: string Got: 5.\n"},
    };
    for (const Case &c : cases) {
        // Remembers the depth so that the clean-up below fits whatever the failed call left of its
        // arguments: the rest is popped, and the next case starts from the same stack.
        svalue_t *before = sp;
        for (int i = 0; i < c.nargs; i++)
            push_number(5);
        error_context_t econ;
        ASSERT_TRUE(save_context(&econ));
        try {
            call_function_pointer(c.f, c.nargs);
            ADD_FAILURE() << "no error";
        } catch (error_unwind &) {
            restore_context(&econ);
        }
        pop_context(&econ);
        pop_n_elems(int(sp - before));
        EXPECT_STREQ(error_text, c.error);
    }
    free_funp(inv);
    free_funp(upper);
    current_object = nullptr;
}

TEST_F(Funptr, EveryCallReleasesThePreviousResult) {
    ProgramBuilder b("leak.c");
    b.declare("f", 0, 0);
    b.code("f").ret0();
    Program p(b);
    TestObject ob(p, "leak");
    current_object = ob.ob;
    funptr_t *upper = make_efun_funp(F_UPPER_CASE, nullptr);
    char *text = int_string_copy("some text");
    int32_t strings = allocd_strings;
    int64_t bytes = allocd_bytes;
    for (int i = 0; i < 1000; i++) {
        // The call uses up this argument and leaves a new string as its result. If the former
        // result were not released, the count would grow by one a round, to 1000 instead of at
        // most 1.
        push_malloced_string(int_string_copy(text));
        call_function_pointer(upper, 1);
    }
    EXPECT_LE(allocd_strings, strings + 1) << "only the last result is held";
    EXPECT_LE(allocd_bytes, bytes + 16);
    free_malloc_string(text);
    free_funp(upper);
    current_object = nullptr;
}

TEST_F(Funptr, ADestructedOwnerFailsBeforeTheTargetRuns) {
    ProgramBuilder b("owner.c");
    b.variables(1).declare("bump", 0, 0);
    b.code("bump").global_lvalue(0).op(F_INC).ret0();
    Program p(b);
    TestObject ob(p, "owner");
    current_object = ob.ob;
    funptr_t *f = make_lfun_funp(b.index("bump"), nullptr);
    current_object = nullptr;
    ob.ob->flags |= O_DESTRUCTED;
    try {
        call_function_pointer(f, 0);
        ADD_FAILURE() << "no error";
    } catch (error_unwind &) {
    }
    EXPECT_STREQ(error_text, "*Owner (/owner) of function pointer is destructed.\n");
    EXPECT_EQ(ob.ob->variables[0].u.number, 0) << "bump never ran";
    ob.ob->flags &= ~O_DESTRUCTED;
    // The catch above restores no context, so this holds only if the failed call left no control
    // frame behind.
    EXPECT_EQ(csp, control_stack - 1);
    free_funp(f);
}

TEST_F(Funptr, TheProtectedCallReturnsNullOnError) {
    ProgramBuilder b("safe.c");
    b.declare("div", 1, 0);
    b.code("div").num(10).local(0).op(F_DIVIDE).ret();
    Program p(b);
    TestObject ob(p, "safe");
    current_object = ob.ob;
    funptr_t *f = make_lfun_funp(b.index("div"), nullptr);
    // The argument is pushed after this mark: sp must be back here after both the failed and the
    // successful call, since the result is returned by pointer and not left on the stack.
    svalue_t *before = sp;
    testing::internal::CaptureStderr();
    push_number(0);
    EXPECT_EQ(safe_call_function_pointer(f, 1), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sp, before) << "the argument is gone";
    push_number(2);
    svalue_t *r = safe_call_function_pointer(f, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->u.number, 5);
    EXPECT_EQ(sp, before);
    free_funp(f);
    current_object = nullptr;
}

TEST_F(Funptr, ThePinnedProgramGoesWithTheLastPointer) {
    ProgramBuilder b("pinned.c");
    b.declare("f", 0, 0);
    b.code("f").ret0();
    program_t *prog = b.build();
    // An owner whose program reference is dropped as a destruct would.
    object_t *ob = static_cast<object_t *>(xcalloc(1, sizeof(object_t)));
    ob->ref = 1; // the test's; the pointer takes its own
    ob->name = int_string_copy("pinned");
    ob->prog = prog;
    current_object = ob;
    funptr_t *f = make_lfun_funp(b.index("f"), nullptr);
    current_object = nullptr;
    EXPECT_EQ(prog->func_ref, 1u);
    int blocks = total_num_prog_blocks;
    free_prog(prog, 1); // the builder's reference: the pointer still pins it
    EXPECT_EQ(total_num_prog_blocks, blocks);
    ob->flags |= O_DESTRUCTED;
    // Releases the last pin on the program and the pointer's reference to its owner. From here
    // ob->prog points to freed memory, so the object is taken apart by hand below.
    free_funp(f);
    EXPECT_EQ(total_num_prog_blocks, blocks - 1) << "the last pin deallocated the program";
    EXPECT_EQ(ob->ref, 1u);
    free_malloc_string(ob->name);
    xfree(ob);
}

TEST_F(Funptr, AnUnknownConstructorKindIsFatal) {
    ProgramBuilder b("badkind.c");
    b.unchecked().declare("f", 0, 0);
    b.code("f").zero().op(F_FUNCTION_CONSTRUCTOR).u8(7).u16(0).ret();
    Program p(b);
    TestObject ob(p, "badkind");
    EXPECT_DEATH(run(ob.ob, "f"), "Tried to make unknown type of function pointer.");
}

// ==== simul_efuns ====

TEST_F(Funptr, SimulEfunsByInstructionAndPointer) {
    ProgramBuilder sb("simul.c");
    sb.declare("triple", 1, 0);
    sb.code("triple").local(0).num(3).op(F_MULTIPLY).ret();
    Program sp_(sb);
    TestObject simul(sp_, "simul");
    // Slot 0 leads to triple; slot 1 has no function and plays a simul_efun that has been removed,
    // which the gone function calls to get the error.
    function_lookup_info_t table[2] = {{&sp_.prog->function_table[0], sb.index("triple")},
                                       {nullptr, 0}};
    function_lookup_info_t *saved = simuls;
    int saved_n = num_simul_efun;
    simuls = table;
    num_simul_efun = 2;
    simul_efun_ob = simul.ob;

    ProgramBuilder b("user.c");
    b.declare("direct", 0, 0).declare("pointer", 0, 0).declare("gone", 0, 0);
    b.code("direct").num(5).op(F_SIMUL_EFUN).u16(0).u8(1).ret();
    b.code("pointer")
        .zero()
        .op(F_FUNCTION_CONSTRUCTOR)
        .u8(FP_SIMUL)
        .u16(0)
        .num(7)
        .efunv(F__EVALUATE, 2)
        .ret();
    b.code("gone").op(F_SIMUL_EFUN).u16(1).u8(0).ret();
    Program p(b);
    TestObject ob(p, "user");
    EXPECT_EQ(run(ob.ob, "direct"), "");
    EXPECT_EQ(result_number(), 15);
    EXPECT_EQ(run(ob.ob, "pointer"), "");
    EXPECT_EQ(result_number(), 21);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(ob.ob, "gone"), "*Function is no longer a simul_efun.\n");
    testing::internal::GetCapturedStderr();

    // The table is a local array, so the globals must let go of it before the test returns.
    simuls = saved;
    num_simul_efun = saved_n;
    simul_efun_ob = nullptr;
}

} // namespace
