// Master applies by index: the table set_master builds, the tagged results,
// the log line naming the permission applies a master lacks, and the path
// check through valid_read and valid_write.
#include <string>

#include "driver/destruct.h"
#include "driver/master.h"
#include "driver/paths.h"
#include "interpreter/apply.h"
#include "tests/unit/master_fixture.h"

namespace {

using namespace asm_test;

// Runs master applies against a small hand-built program, checking the answers and that the stack
// is level afterwards. SetUp assembles the program and installs it, which runs set_master and
// keeps its log text; the tests then use the applies directly or through the path and visibility
// checks. They work on driver globals such as sp and current_object, and TearDown removes the
// master before the base class cleans up.
class MasterApply : public Machine {
  protected:
    // A master with valid_read (answers "/elsewhere/file"), a protected
    // valid_write (answers 0), valid_hide (answers 1) and flag (answers its
    // argument).
    void SetUp() override {
        Machine::SetUp();
        ProgramBuilder b("secure/master.c");
        b.declare("valid_read", 3, 0)
            .declare("valid_write", 3, 0, DECL_PROTECTED)
            .declare("valid_hide", 1, 0)
            .declare("flag", 1, 0);
        int elsewhere = b.string("/elsewhere/file");
        b.code("valid_read").str(elsewhere).ret();
        b.code("valid_write").ret0();
        b.code("valid_hide").one().ret();
        b.code("flag").local(0).ret();
        installed.emplace(b.build());
        prog = installed->prog;
        log = installed->log;
    }
    void TearDown() override {
        installed.reset();
        Machine::TearDown();
    }
    std::optional<InstalledMaster> installed;
    // Borrowed from installed, whose destructor frees the program, so it dangles once TearDown
    // resets that. Objects a test builds on it are locals and are gone by then.
    program_t *prog = nullptr;
    std::string log;
};

TEST_F(MasterApply, EveryVisibilityIsReachedAndMissingOnesPopTheirArguments) {
    // Taken before any push: arguments are popped and the answer lands in apply_ret_value, so sp
    // must come back exactly here.
    svalue_t *before = sp;
    copy_and_push_string("hello");
    master_result_t r = apply_master_ob(APPLY_FLAG, 1);
    ASSERT_TRUE(r.called());
    EXPECT_EQ(r.value, &apply_ret_value);
    EXPECT_STREQ(r.value->u.string, "hello");
    EXPECT_EQ(sp, before);

    push_number(1);
    push_number(2);
    push_number(3);
    r = apply_master_ob(APPLY_VALID_WRITE, 3); // protected: the driver reaches it
    ASSERT_TRUE(r.called());
    EXPECT_TRUE(r.answered_zero());
    EXPECT_EQ(sp, before);

    push_number(1);
    r = apply_master_ob(APPLY_VALID_OBJECT, 1);
    EXPECT_EQ(r.status, master_result_t::MISSING);
    EXPECT_EQ(sp, before);
    push_number(1);
    r = safe_apply_master_ob(APPLY_VALID_OBJECT, 1);
    EXPECT_EQ(r.status, master_result_t::MISSING);
    EXPECT_EQ(sp, before);
}

TEST_F(MasterApply, ResultsShareOneSlot) {
    copy_and_push_string("first");
    master_result_t first = apply_master_ob(APPLY_FLAG, 1);
    copy_and_push_string("second");
    master_result_t second = apply_master_ob(APPLY_FLAG, 1);
    // Both results point at apply_ret_value, so the second apply has replaced "first"; an answer
    // must be read or copied before the next apply.
    EXPECT_EQ(first.value, second.value);
    EXPECT_STREQ(first.value->u.string, "second");
}

TEST_F(MasterApply, TheLogNamesEveryPermissionApplyTheMasterLacks) {
    EXPECT_EQ(log, "Master object /secure/master lacks permission applies: "
                   "valid_object (allows every load), valid_bind (denies), "
                   "valid_compile_to_c (denies), valid_debug_info (denies), valid_exec (denies), "
                   "valid_link (denies), valid_override (denies), valid_save_binary (denies), "
                   "valid_shadow (denies), valid_snoop (denies), valid_socket (denies), "
                   "valid_trace (denies).\n");
}

TEST_F(MasterApply, PathsFollowTheMastersAnswers) {
    TestObject caller(prog, "caller");
    // valid_read names another path; valid_write refuses.
    EXPECT_STREQ(check_valid_path("/std/room.c", caller.ob, "read_file", 0), "elsewhere/file");
    // The last argument picks the apply: 0 asked valid_read, whose "/elsewhere/file" came back
    // without its leading slash, while 1 asks valid_write, whose 0 becomes a null path.
    EXPECT_EQ(check_valid_path("/std/room.c", caller.ob, "write_file", 1), nullptr);
}

TEST_F(MasterApply, HiddenObjectsAreVisibleWhenValidHideAllows) {
    TestObject viewer(prog, "viewer"), hidden(prog, "hidden");
    hidden.ob->flags |= O_HIDDEN;
    current_object = viewer.ob;
    EXPECT_EQ(object_visible(hidden.ob), 1);
    // Clearing it also keeps the global from pointing at viewer, which dies with this test.
    current_object = nullptr;
    EXPECT_EQ(object_visible(hidden.ob), 0); // no current object: nobody to ask about
}

} // namespace
