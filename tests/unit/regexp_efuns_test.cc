// The regular-expression efuns under the evaluation budget: a pathological
// pattern stops the script like a runaway loop, and the compiled patterns
// are released on the way.
#include <gtest/gtest.h>

#include "tests/unit/vyn_run.h"

namespace {

class RegexpEfuns : public VynRunTest {
  protected:
    void TearDown() override {
        max_eval_error = 0;
        VynRunTest::TearDown();
    }
    // run(), with the debug log of the call kept in log_.
    std::string run_quietly(const std::string &src) {
        compiled_t r = compile(src);
        if (!r.prog) return "compile: " + r.messages;
        object_t *ob = make_object(r.prog);
        testing::internal::CaptureStderr();
        std::string result = call(ob, "f");
        log_ = testing::internal::GetCapturedStderr();
        return result;
    }
    std::string log_;
};

// 26 letters a against an alternation that matches each in two ways, and a
// final [b] that never matches: 2^26 paths for a naive matcher.
#define SLOW_SUBJECT "\"aaaaaaaaaaaaaaaaaaaaaaaaaa\""
#define SLOW_PATTERN "\"(a|a)*[b]\""

TEST_F(RegexpEfuns, APathologicalPatternRunsOutOfBudget) {
    max_cost = eval_cost = 200000;
    struct {
        const char *source;
        const char *result;
    } cases[] = {
        {"int f() { return regexp(" SLOW_SUBJECT ", " SLOW_PATTERN "); }",
         "error: *Too long evaluation. Execution aborted.\n"},
        {"mixed f() { return regexp(({ \"b\", " SLOW_SUBJECT " }), " SLOW_PATTERN "); }",
         "error: *Too long evaluation. Execution aborted.\n"},
        {"mixed f() { return reg_assoc(" SLOW_SUBJECT ", ({ \"x\", " SLOW_PATTERN
         " }), ({ 1, 2 })); }",
         "error: *Too long evaluation. Execution aborted.\n"},
        // as with any runaway, catch does not hold it
        {"mixed f() { return catch(regexp(" SLOW_SUBJECT ", " SLOW_PATTERN ")); }",
         "error: *Can't catch eval cost too big error.\n"},
    };
    for (const auto &c : cases) {
        eval_cost = max_cost;
        max_eval_error = 0;
        EXPECT_EQ(run_quietly(c.source), c.result) << c.source;
        EXPECT_NE(log_.find("eval_cost too big 200000"), std::string::npos) << log_;
    }
    // The same pattern on a subject it matches stays cheap.
    max_eval_error = 0;
    eval_cost = max_cost;
    EXPECT_EQ(run("int f() { return regexp(\"aaab\", " SLOW_PATTERN "); }"), "1");
}

} // namespace
