// Frames and calls: local and inherited calls, recursion and its limit,
// varargs, the apply cache, visibility by origin, shadows, the driver's
// call entry points and function profiles.
#include "values/array.h"
#include "tests/unit/test_asm.h"

namespace {

using namespace asm_test;

// As the tests use it, run() gives an empty string on success, the error text after an error, and
// "(no function)" when there was nothing to call. The returned value is then read from result_.
class Apply : public Machine {};

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2)
void write_fib(ProgramBuilder &b) {
    // The recursive calls are coded by function index, so the caller has to declare fib before it
    // calls this.
    int fib = b.index("fib");
    Code &c = b.code("fib");
    int rec = c.label();
    // With n and 2 pushed, F_BRANCH_GE jumps to rec when n >= 2; otherwise control falls through
    // and n itself is returned.
    c.local(0).num(2).branch(F_BRANCH_GE, rec).local(0).ret();
    // The result of fib(n - 1) stays on the stack while fib(n - 2) is worked out, and F_ADD then
    // joins the two. For n = 2 that is 1 + 0 = 1.
    c.bind(rec).local(0).one().op(F_SUBTRACT).call(fib, 1);
    c.local(0).num(2).op(F_SUBTRACT).call(fib, 1).op(F_ADD).ret();
}

TEST_F(Apply, CallsReturnsAndRecursion) {
    ProgramBuilder b("fib.c");
    b.declare("fib", 1, 0);
    write_fib(b);
    Program p(b);
    TestObject ob(p, "fib");
    // The largest case makes over twenty thousand calls, so the budget is raised first. All the
    // cases draw on this one budget, as eval_cost is not refilled between them.
    max_cost = 10000000;
    eval_cost = max_cost;
    struct Case {
        int n, fib;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {10, 55}, {20, 6765}};
    for (const Case &c : cases) {
        EXPECT_EQ(run(ob.ob, "fib", {number(c.n)}), "");
        EXPECT_EQ(result_number(), c.fib) << c.n;
        // sp points at the topmost value, so an empty stack has it one below start_of_stack. A
        // leftover argument or result would show here.
        EXPECT_EQ(sp, start_of_stack - 1);
    }
    function_t *f = &p.prog->function_table[0];
    // One fib(n) makes 2 * fib(n + 1) - 1 calls, which is 21891 for n = 20 and 177 for n = 10. The
    // five cases together make 22073, so the bound fails if the recursive calls are not counted.
    EXPECT_GT(f->calls, 21000u) << "every call counts";
}

TEST_F(Apply, ArgumentsAreFittedToTheDeclaredCount) {
    // f(a, b) with one local: returns ({ a, b, local }) through an aggregate
    ProgramBuilder b("fit.c");
    // The arguments and the local share one numbering: a is slot 0, b is slot 1 and the local is
    // slot 2.
    b.declare("f", 2, 1);
    b.code("f").local(0).local(1).local(2).op(F_AGGREGATE).u16(3).ret();
    Program p(b);
    TestObject ob(p, "fit");
    struct Case {
        std::vector<svalue_t> args;
        int first, second;
    } cases[] = {
        {{}, 0, 0},
        {{number(1)}, 1, 0},
        {{number(1), number(2)}, 1, 2},
        {{number(1), number(2), number(3), number(4)}, 1, 2},
    };
    // A call with one argument gets 0 for b, and a call with four loses the last two. In both
    // cases the local must still be slot 2 and not hold a surplus argument.
    for (const Case &c : cases) {
        EXPECT_EQ(run(ob.ob, "f", c.args), "");
        ASSERT_EQ(result_.type, T_ARRAY);
        array_t *a = result_.u.arr;
        ASSERT_EQ(a->size, 3u);
        EXPECT_EQ(a->item[0].u.number, c.first);
        EXPECT_EQ(a->item[1].u.number, c.second);
        EXPECT_EQ(a->item[2].subtype, NUMBER_UNDEFINED) << "a fresh local is the undefined zero";
        EXPECT_EQ(sp, start_of_stack - 1);
    }
}

TEST_F(Apply, TrueVarargsCollectTheSurplus) {
    ProgramBuilder b("va.c");
    // With FUNC_TRUE_VARARGS the last of the two declared parameters is an array of whatever
    // follows the first argument.
    b.declare("f", 2, 0, DECL_IMPLICIT_PUBLIC | FUNC_TRUE_VARARGS);
    b.code("f").local(1).ret();
    Program p(b);
    TestObject ob(p, "va");
    struct Case {
        int nargs;
        uint32_t size;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {5, 4}};
    // The arguments count up from 10. With five of them the first parameter takes 10 and the array
    // holds 11 to 14, so element i is i + 11. With none or one the result must still be an array,
    // an empty one.
    for (const Case &c : cases) {
        std::vector<svalue_t> args;
        for (int i = 0; i < c.nargs; i++)
            args.push_back(number(i + 10));
        EXPECT_EQ(run(ob.ob, "f", args), "");
        ASSERT_EQ(result_.type, T_ARRAY) << c.nargs;
        ASSERT_EQ(result_.u.arr->size, c.size) << c.nargs;
        for (uint32_t i = 0; i < c.size; i++)
            EXPECT_EQ(result_.u.arr->item[i].u.number, int(i) + 11);
    }
}

TEST_F(Apply, RecursionPastTheLimitIsTooDeep) {
    ProgramBuilder b("deep.c");
    b.declare("f", 0, 0).declare("g", 1, 0);
    int f = b.index("f");
    // f calls itself with no end condition, so the depth limit is what stops it.
    b.code("f").call(f, 0).ret();
    // g tries to catch it: the catch cannot hold it
    int gi = b.index("g");
    Code &g = b.code("g");
    // Each level of g opens a catch around the next call, so catches are pending all the way down
    // when the limit is hit. The rising argument plays no part in the outcome.
    g.catch_block([&](Code &c) { c.local(0).one().op(F_ADD).call(gi, 1).op(F_POP); }).ret();
    Program p(b);
    TestObject ob(p, "deep");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(ob.ob, "f"), "*Too deep recursion.\n");
    // The flag has to be down again before g is run, or the second run would start with the state
    // of the first.
    EXPECT_EQ(too_deep_error, 0) << "spent by the driver's context";
    std::string got = run(ob.ob, "g", {number(0)});
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(got == "*Can't catch too deep recursion error.\n") << got;
    EXPECT_EQ(sp, start_of_stack - 1);
}

TEST_F(Apply, InheritedCallsUseTheInheritsOffsets) {
    // base: int v0; set(x) { v0 = x; } get() { return v0; }
    ProgramBuilder base("base.c");
    base.variables(1).declare("set", 1, 0).declare("get", 0, 0);
    // The value is pushed before the lvalue it goes to. F_VOID_ASSIGN leaves no result behind, so
    // set() ends with a plain zero.
    base.code("set").local(0).global_lvalue(0).op(F_VOID_ASSIGN).ret0();
    base.code("get").global(0).ret();
    Program bp(base);
    // child inherits base, has its own variable; use() calls base::set and
    // base::get through the inherit, and own() reads its own variable.
    ProgramBuilder child("child.c");
    child.inherit(bp).variables(1).declare("use", 1, 0).declare("own", 0, 0);
    // The order of functions in the finished table need not be that of the declarations, so the
    // slot of set is looked up. Shared strings are unique, which lets the names be compared by
    // address. With two functions, get is the other slot.
    int set_slot = bp.prog->function_table[0].name == findstring("set") ? 0 : 1;
    // F_CALL_INHERITED is followed by the number of the inherit, the function's slot in that
    // inherit's own table as 16 bits, and the argument count. The zero from set() is popped so
    // that the result of get() is what use() returns.
    child.code("use")
        .local(0)
        .op(F_CALL_INHERITED)
        .u8(0)
        .u16(set_slot)
        .u8(1)
        .op(F_POP)
        .op(F_CALL_INHERITED)
        .u8(0)
        .u16(1 - set_slot)
        .u8(0)
        .ret();
    child.code("own").global(1).ret(); // after the inherited variable
    Program cp(child);
    TestObject ob(cp, "child");
    EXPECT_EQ(run(ob.ob, "use", {number(42)}), "");
    EXPECT_EQ(result_number(), 42);
    EXPECT_EQ(ob.ob->variables[0].u.number, 42) << "base's variable is the first";
    // A wrong variable offset in the inherited call would have put the 42 into variable 1, which
    // own() reads.
    EXPECT_EQ(run(ob.ob, "own"), "");
    EXPECT_EQ(result_number(), 0) << "the child's own variable is untouched";
    // apply finds the inherited function by name too
    EXPECT_EQ(run(ob.ob, "get"), "");
    EXPECT_EQ(result_number(), 42);
}

TEST_F(Apply, UndefinedFunctionsAreNamedInTheError) {
    ProgramBuilder b("undef.c");
    b.declare("f", 0, 0).declare("proto", 0, 0, DECL_IMPLICIT_PUBLIC | FUNC_PROTOTYPE);
    int proto = b.index("proto");
    b.code("f").call(proto, 0).ret();
    // The prototype is given code as well, so it is its flag and not an empty body that makes the
    // call fail.
    b.code("proto").ret0();
    Program p(b);
    TestObject ob(p, "undef");
    // A call by index from inside the program raises an error naming the function, while an apply
    // by name merely reports that there is no such function.
    EXPECT_EQ(run(ob.ob, "f"), "*Undefined function called: proto\n");
    EXPECT_EQ(run(ob.ob, "proto"), "(no function)") << "a prototype cannot be applied";
}

// ==== The apply cache ====

TEST_F(Apply, CacheHitsAndNegativeEntries) {
    ProgramBuilder b("cache.c");
    b.declare("here", 0, 0);
    b.code("here").num(5).ret();
    Program p(b);
    TestObject ob(p, "cache");
    const char *missing = "not_here";
    // The counters are global and keep running across tests, so the checks below use differences
    // from these starting values.
    uint32_t hits = apply_low_cache_hits, used = apply_low_slots_used;

    push_number(1);
    push_number(2);
    // Two arguments have been pushed, so sp - 2 is where the stack stood before. A failed apply
    // must still take its arguments off.
    svalue_t *before = sp - 2;
    EXPECT_EQ(apply(missing, ob.ob, 2, ORIGIN_DRIVER), nullptr);
    EXPECT_EQ(sp, before) << "the arguments are popped";
    EXPECT_EQ(apply_low_slots_used, used + 1) << "a negative entry fills a slot";
    EXPECT_EQ(apply_low_cache_hits, hits);

    // The second lookup passes one argument instead of two, and it must find the same entry: the
    // argument count does not matter to the cache.
    push_number(1);
    EXPECT_EQ(apply(missing, ob.ob, 1, ORIGIN_DRIVER), nullptr);
    EXPECT_EQ(sp, before);
    EXPECT_EQ(apply_low_cache_hits, hits + 1) << "the second lookup is a hit";

    const char *here = "here";
    svalue_t *r = apply(here, ob.ob, 0, ORIGIN_DRIVER);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->u.number, 5);
    r = apply(here, ob.ob, 0, ORIGIN_DRIVER);
    ASSERT_NE(r, nullptr);
    // The first apply of "here" is a miss that fills its entry, and the second is a hit. With the
    // earlier hit on the missing name that makes two.
    EXPECT_EQ(apply_low_cache_hits, hits + 2);

    // A name equal by text but at another address hits the same entry.
    std::string copy = "here";
    r = apply(copy.c_str(), ob.ob, 0, ORIGIN_DRIVER);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->u.number, 5);
}

TEST_F(Apply, VisibilityByOrigin) {
    ProgramBuilder b("vis.c");
    b.declare("prot", 0, 0, DECL_PROTECTED)
        .declare("priv", 0, 0, DECL_PRIVATE)
        .declare("pub", 0, 0);
    b.code("prot").num(1).ret();
    b.code("priv").num(2).ret();
    b.code("pub").num(3).ret();
    Program p(b);
    TestObject ob(p, "vis");
    // The second object shares the program and serves as a foreign caller; what differs between
    // the cases is who calls, not what is defined.
    TestObject other(p, "other");
    struct Case {
        const char *fun;
        object_t *caller;
        int origin;
        bool reached;
    } cases[] = {
        {"prot", other.ob, ORIGIN_CALL_OTHER, false},
        {"prot", nullptr, ORIGIN_DRIVER, true},   // the cache keeps it; reachability per call
        {"prot", ob.ob, ORIGIN_CALL_OTHER, true}, // the object calling itself
        {"prot", other.ob, ORIGIN_INTERNAL, true},
        {"priv", ob.ob, ORIGIN_CALL_OTHER, false}, // private: only the driver
        {"priv", nullptr, ORIGIN_DRIVER, true},
        {"pub", other.ob, ORIGIN_CALL_OTHER, true},
    };
    // The order matters: "prot" is refused to another object first and must then be reached by the
    // driver, so a refusal may not be remembered as a missing function.
    for (const Case &c : cases) {
        // The origin alone does not decide. For ORIGIN_CALL_OTHER the calling object counts too,
        // and it is taken from current_object.
        current_object = c.caller;
        svalue_t *r = apply(c.fun, ob.ob, 0, c.origin);
        EXPECT_EQ(r != nullptr, c.reached) << c.fun << " origin " << c.origin;
    }
    current_object = nullptr;
}

TEST_F(Apply, ShadowsTakeTheCallUnlessTheyCallThemselves) {
    ProgramBuilder vb("victim.c");
    vb.declare("f", 0, 0).declare("only_victim", 0, 0);
    vb.code("f").num(1).ret();
    vb.code("only_victim").num(3).ret();
    Program vp(vb);
    ProgramBuilder sb("shadow.c");
    sb.declare("f", 0, 0);
    sb.code("f").num(2).ret();
    Program shp(sb);
    TestObject victim(vp, "victim");
    TestObject shadow(shp, "shadow");
    // The link has two ends, one in each object, and both are set by hand here because no shadow
    // efun is run.
    victim.ob->set_shadowed(shadow.ob);
    shadow.ob->set_shadowing(victim.ob);

    svalue_t *r = apply("f", victim.ob, 0, ORIGIN_DRIVER);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->u.number, 2) << "the shadow's function runs";
    r = apply("only_victim", victim.ob, 0, ORIGIN_DRIVER);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->u.number, 3) << "a function the shadow lacks goes to the victim";
    // With the shadow as the caller, the call must go past it to the victim. Otherwise a shadow
    // that passes a call on would end up in its own function again.
    current_object = shadow.ob;
    r = apply("f", victim.ob, 0, ORIGIN_CALL_OTHER);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->u.number, 1) << "the shadow itself reaches the victim's function";
    current_object = nullptr;
    // Both ends are undone before the objects go out of scope, so neither is left pointing at the
    // other.
    victim.ob->set_shadowed(nullptr);
    shadow.ob->set_shadowing(nullptr);
}

TEST_F(Apply, ValidateShadowingChecksInOrder) {
    ProgramBuilder vb("nomask.c");
    vb.declare("f", 0, 0, DECL_IMPLICIT_PUBLIC | DECL_NOMASK);
    vb.code("f").ret0();
    Program vp(vb);
    ProgramBuilder sb("sh.c");
    sb.declare("f", 0, 0).declare("g", 0, 0);
    sb.code("f").ret0();
    sb.code("g").ret0();
    Program shp(sb);
    TestObject victim(vp, "victim");
    TestObject shadow(shp, "shadow");
    TestObject env(shp, "env");
    // Turns the three outcomes into one string to compare: a yes, a no, or the text of the error
    // thrown.
    auto attempt = [&](object_t *ob) -> std::string {
        try {
            return validate_shadowing(ob) ? "allowed" : "denied";
        } catch (error_unwind &) {
            return error_text;
        }
    };
    // validate_shadowing takes the object to be shadowed as its argument; the would-be shadow is
    // current_object.
    current_object = shadow.ob;
    EXPECT_EQ(attempt(victim.ob), "*Illegal to shadow 'nomask' function \"f\".\n");
    // env is made from the shadow's own program, whose f is not nomask, so the name clash that
    // stopped the attempt above does no harm here.
    EXPECT_EQ(attempt(env.ob), "allowed") << "no master yet: every shadow is allowed";
    // Each condition is set up alone and taken back before the next, so that one attempt does not
    // trip over the state of another.
    shadow.ob->super = env.ob;
    EXPECT_EQ(attempt(env.ob), "*shadow: The shadow must not reside inside another object.\n");
    shadow.ob->super = nullptr;
    env.ob->set_shadowing(victim.ob);
    EXPECT_EQ(attempt(env.ob), "*shadow: Can't shadow a shadow.\n");
    env.ob->set_shadowing(nullptr);
    shadow.ob->set_shadowing(env.ob);
    // The victim still has its nomask f, so this attempt has two grounds for refusal. The message
    // shows that an existing shadowing is checked before the function names.
    EXPECT_EQ(attempt(victim.ob), "*shadow: Already shadowing.\n");
    shadow.ob->set_shadowing(nullptr);
    current_object = nullptr;
}

// ==== Entry points ====

TEST_F(Apply, SafeApplyCatchesAndLeavesTheStackAsItWas) {
    ProgramBuilder b("safe.c");
    b.declare("boom", 1, 0).declare("fine", 1, 0);
    b.code("boom").local(0).zero().op(F_DIVIDE).ret();
    b.code("fine").local(0).ret();
    Program p(b);
    TestObject ob(p, "safe");
    // Taken before the argument is pushed, so the later checks prove that safe_apply removes it on
    // failure too.
    svalue_t *before = sp;
    testing::internal::CaptureStderr();
    push_number(1);
    EXPECT_EQ(safe_apply("boom", ob.ob, 1, ORIGIN_DRIVER), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sp, before);
    // The control stack must be unwound as well: csp one below its start means that no call frame
    // is left from the function that failed.
    EXPECT_EQ(csp, control_stack - 1);
    push_number(9);
    svalue_t *r = safe_apply("fine", ob.ob, 1, ORIGIN_DRIVER);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->u.number, 9);
    // The object is merely flagged, not really destructed, and the flag is taken off again at the
    // end. The call must be refused and its argument still popped.
    ob.ob->flags |= O_DESTRUCTED;
    push_number(9);
    EXPECT_EQ(safe_apply("fine", ob.ob, 1, ORIGIN_DRIVER), nullptr);
    EXPECT_EQ(sp, before);
    ob.ob->flags &= ~O_DESTRUCTED;
}

TEST_F(Apply, CallDirectAndTheInitialiser) {
    ProgramBuilder b("init.c");
    b.variables(1).declare("#global_init#", 0, 0, DECL_HIDDEN).declare("twice", 1, 0);
    // This is the code for a global set to 42 at creation. call___INIT() finds it by its reserved
    // name and gives 1 when it ran, 0 when the program has none.
    b.code("#global_init#").num(42).global_lvalue(0).op(F_VOID_ASSIGN).ret0();
    b.code("twice").local(0).local(0).op(F_ADD).ret();
    Program p(b);
    TestObject ob(p, "init");
    EXPECT_EQ(call___INIT(ob.ob), 1);
    EXPECT_EQ(ob.ob->variables[0].u.number, 42);
    EXPECT_EQ(sp, start_of_stack - 1) << "the initialiser's result is popped";

    push_number(21);
    // call_direct takes a function index in place of a name. The caller has to pop the result
    // itself, unlike with apply.
    call_direct(ob.ob, b.index("twice"), ORIGIN_DRIVER, 1);
    EXPECT_EQ(sp->u.number, 42) << "call_direct leaves the result on the stack";
    pop_stack();

    EXPECT_EQ(function_exists("#global_init#", ob.ob, 1), nullptr) << "# names never exist";
    ProgramBuilder nb("noinit.c");
    nb.declare("f", 0, 0);
    nb.code("f").ret0();
    Program np(nb);
    TestObject plain(np, "noinit");
    EXPECT_EQ(call___INIT(plain.ob), 0);
}

TEST_F(Apply, FunctionExistsAndIsStatic) {
    ProgramBuilder b("fe.c");
    b.declare("pub", 0, 0)
        .declare("prot", 0, 0, DECL_PROTECTED)
        .declare("proto", 0, 0, DECL_IMPLICIT_PUBLIC | FUNC_PROTOTYPE);
    b.code("pub").ret0();
    b.code("prot").ret0();
    b.code("proto").ret0();
    Program p(b);
    TestObject ob(p, "fe");
    // The last argument says whether functions hidden from outside count: 0 leaves out the
    // protected one, 1 includes it. The result is the name of the defining program, not of the
    // object.
    EXPECT_STREQ(function_exists("pub", ob.ob, 0), "fe.c");
    EXPECT_EQ(function_exists("prot", ob.ob, 0), nullptr);
    EXPECT_STREQ(function_exists("prot", ob.ob, 1), "fe.c");
    // A prototype does not count as existing even when hidden functions are asked for, and
    // is_static below gives 0 for it.
    EXPECT_EQ(function_exists("proto", ob.ob, 1), nullptr);
    EXPECT_EQ(function_exists("nowhere at all", ob.ob, 1), nullptr);
    EXPECT_EQ(is_static("prot", ob.ob), 1);
    EXPECT_EQ(is_static("pub", ob.ob), 0);
    EXPECT_EQ(is_static("proto", ob.ob), 0);
}

TEST_F(Apply, CallOtherOnAnArraySkipsWhatIsNoObject) {
    ProgramBuilder b("co.c");
    b.declare("f", 1, 0);
    b.code("f").local(0).one().op(F_ADD).ret();
    Program p(b);
    TestObject ob(p, "co");
    TestObject gone(p, "gone");
    gone.ob->flags |= O_DESTRUCTED;
    array_t *v = allocate_array(3);
    v->item[0] = svalue_t{T_OBJECT, 0, 0, {.ob = ob.ob}};
    // The array element holds a reference to the object, so the count is raised by hand, here and
    // for the second object.
    ob.ob->ref++;
    v->item[1] = number(7);
    v->item[2] = svalue_t{T_OBJECT, 0, 0, {.ob = gone.ob}};
    gone.ob->ref++;
    push_number(41);
    // One argument is on the stack, so sp - 1 is the level to return to. That single 41 has to
    // serve the call to each object in the array.
    svalue_t *before = sp - 1;
    array_t *r = call_all_other(v, "f", 1);
    EXPECT_EQ(sp, before) << "the arguments are popped, the result handed over";
    ASSERT_EQ(r->size, 3u);
    EXPECT_EQ(r->item[0].u.number, 42);
    // The result keeps the positions of the input: the number and the destructed object are not
    // called, and their elements are 0.
    EXPECT_EQ(r->item[1].u.number, 0);
    EXPECT_EQ(r->item[2].u.number, 0);
    free_array(r);
    // The references are given back by hand and the elements overwritten with const0, so that
    // free_array does not release the objects a second time.
    ob.ob->ref--;
    gone.ob->ref--;
    v->item[0] = v->item[2] = const0;
    free_array(v);
    gone.ob->flags &= ~O_DESTRUCTED;
}

TEST_F(Apply, SavedProgramsAreSearchedThroughTheirNameIndex) {
    ProgramBuilder b("loaded.c");
    b.declare("alpha", 0, 0).declare("beta", 0, 0).declare("gamma", 0, 0);
    b.code("alpha").num(1).ret();
    b.code("beta").num(2).ret();
    b.code("gamma").num(3).ret();
    Program p(b);
    // As after a load in a later run: the table order is kept, but the names
    // sit at other addresses. Reverse the table's names and give the index.
    program_t *prog = p.prog;
    int n = int(prog->num_functions_defined);
    // A copy is needed because the table is overwritten in place while its old entries are still
    // being read.
    std::vector<function_t> saved(prog->function_table, prog->function_table + n);
    for (int i = 0; i < n; i++)
        prog->function_table[i] = saved[n - 1 - i];
    // Entry i gives the table position of the function that used to be at i. With three functions
    // the index is 2, 1, 0, so walking the table through it yields the old order again.
    prog->function_name_index = static_cast<uint32_t *>(xalloc(n * sizeof(uint32_t)));
    for (int i = 0; i < n; i++)
        prog->function_name_index[i] = uint32_t(n - 1 - i);
    TestObject ob(prog, "loaded");
    for (const char *name : {"alpha", "beta", "gamma"}) {
        int index, runtime_index;
        program_t *found = find_function_by_name(ob.ob, name, &index, &runtime_index);
        ASSERT_EQ(found, prog) << name;
        // The table order is not known beforehand, so the check is that the slot found bears the
        // name asked for, not that it has a certain number.
        EXPECT_STREQ(prog->function_table[index].name, name);
    }
}

TEST_F(Apply, ProfilesCountCallsAndTimeOnceTimingIsOn) {
    // outer() calls inner(), which loops a while
    ProgramBuilder b("prof.c");
    b.declare("inner", 0, 1).declare("outer", 0, 0);
    Code &in = b.code("inner");
    int top = in.label();
    // Local 0 is the loop counter. F_WHILE_DEC counts it down and jumps back to its own opcode, so
    // the loop has no body and does nothing but take time.
    in.num(200000).assign_local(0);
    in.bind(top).op(F_WHILE_DEC).u8(0).offset_to(top).ret0();
    b.code("outer").call(b.index("inner"), 0).ret();
    Program p(b);
    TestObject ob(p, "prof");
    // The loop is long enough to matter to the evaluation budget, so the limit is set as high as
    // it goes and eval_cost is refilled before each run.
    max_cost = INT32_MAX;
    function_t *inner = &p.prog->function_table[b.index("inner")];
    function_t *outer = &p.prog->function_table[b.index("outer")];

    eval_cost = max_cost;
    EXPECT_EQ(run(ob.ob, "outer"), "");
    EXPECT_EQ(inner->calls, 1u);
    EXPECT_EQ(outer->calls, 1u);
    EXPECT_EQ(inner->self, 0u) << "no time is taken while timing is off";

    enable_profile_timing();
    eval_cost = max_cost;
    EXPECT_EQ(run(ob.ob, "outer"), "");
    // The switch is global; left on, it would time the calls of later tests too.
    profile_timing = false;
    EXPECT_EQ(inner->calls, 2u);
    EXPECT_GT(inner->self, 0u) << "200000 loop steps take measurable time";
    // The two times are measured separately, so the outer one may come out a unit short through
    // rounding. The + 1 allows for that.
    EXPECT_GE(outer->self + 1, inner->self) << "self counts the callee's time too";
    EXPECT_GE(outer->children + 1, inner->self);
    // inner calls nothing, so no callee time may be charged to it.
    EXPECT_EQ(inner->children, 0u);
}

// Timing turned on while outer runs: outer records no time of its own, and
// so none for the call it makes afterwards (its self less children, which
// function_profile shows, would be negative).
TEST_F(Apply, ACallerEnteredBeforeTimingRecordsNoChildren) {
    ProgramBuilder b("prof.c");
    b.declare("inner", 0, 1).declare("outer", 0, 0);
    Code &in = b.code("inner");
    int top = in.label();
    in.num(200000).assign_local(0);
    in.bind(top).op(F_WHILE_DEC).u8(0).offset_to(top).ret0();
    // The efun stands for the first request for a profile.
    b.code("outer").efun(F_MALLOC_STATUS, 0).op(F_POP).call(b.index("inner"), 0).ret();
    EfunTable efuns;
    // When this handler runs, outer's frame already exists and was entered without a start time.
    // The number pushed is the efun's result, which outer's F_POP removes.
    efuns.set(F_MALLOC_STATUS, [] {
        enable_profile_timing();
        push_number(0);
    });
    Program p(b);
    TestObject ob(p, "prof");
    max_cost = INT32_MAX;
    eval_cost = max_cost;
    EXPECT_EQ(run(ob.ob, "outer"), "");
    profile_timing = false;
    const function_t &inner = p.prog->function_table[b.index("inner")];
    const function_t &outer = p.prog->function_table[b.index("outer")];
    // inner is entered after the switch, so it has a proper start time. outer must stay at zero in
    // both fields, though its callee was timed and it returns with timing on.
    EXPECT_GT(inner.self, 0u) << "the call made after timing began is timed";
    EXPECT_EQ(outer.self, 0u);
    EXPECT_EQ(outer.children, 0u);
}

} // namespace
