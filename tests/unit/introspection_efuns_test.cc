// The copy efun's limits (the evaluation budget on values that hold one
// block many times, the nesting depth after an error), the replaced
// program's name, and the introspection of swapped-out programs, none of
// which the script tests can reach.
#include <algorithm>

#include "base/config.h"
#include "driver/swap.h"
#include "tests/unit/vyn_run.h"

namespace {

class IntrospectionTest : public VynRunTest {};

const char *const NEST = "mixed *nest(int n) { mixed v; while (n-- > 0) v = ({ v }); return v; }\n";

// An array that holds the one below it twice, 24 levels down (within the
// nesting limit): a copy would make 2^25 arrays. The copy is charged for what it makes and runs out of
// budget instead; what it made so far is released.
TEST_F(IntrospectionTest, CopyOfSharedBlocksRunsOutOfBudget) {
    max_cost = eval_cost = 100000;
    program_t *prog = compile_ok("mixed x;\n"
                                 "void make() { x = ({ }); for (int i = 0; i < 24; i++) x = ({ x, x }); }\n"
                                 "mixed f() { return copy(x); }\n"
                                 "int small() { mixed y = ({ }); for (int i = 0; i < 8; i++) y = ({ y, y });\n"
                                 "  return sizeof(copy(y)[1][0][1]); }\n");
    ASSERT_NE(prog, nullptr);
    object_t *ob = make_object(prog);
    EXPECT_EQ(call(ob, "make"), "0");
    int arrays = num_arrays;
    EXPECT_EQ(call(ob, "f"), "error: *Too long evaluation. Execution aborted.\n");
    EXPECT_EQ(num_arrays, arrays) << "the unfinished copy is released";
    max_cost = eval_cost = 100000;
    EXPECT_EQ(call(ob, "small"), "2") << "a small shared value copies";
}

// An error inside a copy (here a mapping over the configured maximum) leaves
// no nesting counted: a later copy of 25 levels still succeeds. The
// unfinished copy is released.
TEST_F(IntrospectionTest, CopyAfterMappingSizeError) {
    program_t *prog = compile_ok(std::string(NEST) +
                                 "mapping m;\n"
                                 "void make() { m = ([ ]); for (int i = 0; i < 6; i++) m[i] = ({ i }); }\n"
                                 "mixed big() { return copy(({ ({ 1, m }) })); }\n"
                                 "int deep() { return sizeof(copy(nest(25))); }\n"
                                 "string too_deep() { return catch(copy(nest(26))); }\n");
    ASSERT_NE(prog, nullptr);
    object_t *ob = make_object(prog);
    EXPECT_EQ(call(ob, "make"), "0");
    driver_test::set_config_int(CFG_MAX_MAPPING_SIZE, 4);
    int arrays = num_arrays, mappings = num_mappings;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(call(ob, "big"), "error: *Mapping exceeded maximum allowed size of 4.\n");
    EXPECT_EQ(num_arrays, arrays);
    EXPECT_EQ(num_mappings, mappings);
    EXPECT_EQ(call(ob, "deep"), "1");
    EXPECT_EQ(call(ob, "too_deep"),
              "\"*Mappings, arrays and/or classes nested too deep (25) for copy()\\n\"");
    EXPECT_EQ(call(ob, "deep"), "1");
}

TEST_F(IntrospectionTest, ReplacedProgramName) {
    program_t *prog = compile_ok("mixed f() { return query_replaced_program(); }\n");
    ASSERT_NE(prog, nullptr);
    object_t *ob = make_object(prog);
    EXPECT_EQ(call(ob, "f"), "0");
    ob->aux_record().replaced_program = make_object_name("std/room.c");
    EXPECT_EQ(call(ob, "f"), "\"/std/room.c\"");
}

// A swapped-out program answers every introspection efun as it does in
// memory. program_info reads it back only for the estimate: the object is
// swapped out again afterwards, so that the estimate does not change what
// it measures.
class IntrospectionSwapTest : public VynRunTest {
  protected:
    void SetUp() override {
        VynRunTest::SetUp();
        time_to_swap = 60;
    }
    void TearDown() override {
        for (object_t *ob : objects_) {
            if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
            remove_swap_file(ob);
        }
        obj_list = nullptr;
        VynRunTest::TearDown();
        unlink_swap_file();
        time_to_swap = 0;
    }
};

TEST_F(IntrospectionSwapTest, SwappedOutProgramsAnswerAsInMemory) {
    object_t *target = load("intro_target", "#pragma save_types\n"
                                            "int n = 3; string *names = ({ \"a\" });\n"
                                            "void create() { }\n"
                                            "int twice(int x) { return 2 * x; }\n");
    ASSERT_NE(target, nullptr);
    // The object is its program's only user, as after loading a file.
    auto it = std::find(programs_.begin(), programs_.end(), target->prog);
    ASSERT_NE(it, programs_.end());
    programs_.erase(it);
    free_prog(target->prog, 1);
    object_t *probe = make_object(compile_ok(
        // Held in a variable: finding it by name would bring it back.
        "object t = find_object(\"intro_target\");\n"
        "mixed functions_of() { return functions(t, 1); }\n"
        "mixed variables_of() { return variables(t, 1); }\n"
        "mixed info_of() { return program_info(t); }\n"
        "mixed sum_of() { return program_info()[\"total size\"]; }\n"
        "mixed replaceable_of() { return replaceable(t, ({ \"twice\" })); }\n"
        "mixed summary_of() { return memory_summary()[\"intro_target.c\"]; }\n",
        "probe.c"));
    target->next_all = probe;
    probe->next_all = nullptr;
    obj_list = target;

    struct query_t {
        const char *fun;
        bool stays_swapped;
    } queries[] = {{"functions_of", false}, {"variables_of", false},  {"info_of", true},
                   {"sum_of", true},        {"replaceable_of", false}, {"summary_of", false}};
    for (const query_t &q : queries) {
        std::string in_memory = call(probe, q.fun);
        ASSERT_EQ(swap(target), 1) << q.fun;
        EXPECT_EQ(call(probe, q.fun), in_memory) << q.fun;
        EXPECT_EQ((target->flags & O_SWAPPED) != 0, q.stays_swapped) << q.fun;
        if (target->flags & O_SWAPPED) load_ob_from_swap(target);
    }
    EXPECT_EQ(call(probe, "info_of").find("\"total size\": 0"), std::string::npos);
}

} // namespace
