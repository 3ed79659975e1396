// set_hide keeps the counts of hidden objects and of hidden users, which
// other parts use to size their result arrays: each changes only when an
// object's flag does.
#include <string>

#include "compiler/efun_table.h"
#include "driver/destruct.h"
#include "driver/interactive.h"
#include "net/user_table.h"
#include "tests/unit/master_fixture.h"

namespace {

using namespace asm_test;

class SetHide : public Machine {
  protected:
    // A master whose valid_hide allows everything.
    void SetUp() override {
        Machine::SetUp();
        ProgramBuilder b("secure/master.c");
        b.declare("valid_hide", 1, 0);
        b.code("valid_hide").one().ret();
        installed.emplace(b.build());
        prog = installed->prog;
    }
    void TearDown() override {
        installed.reset();
        Machine::TearDown();
    }
    // set_hide(flag) run by ob.
    static void hide(object_t *ob, int flag) {
        current_object = ob;
        push_number(flag);
        f_set_hide();
        current_object = nullptr;
    }
    std::optional<InstalledMaster> installed;
    program_t *prog = nullptr;
};

TEST_F(SetHide, EachObjectCountsOnceAndUsersApart) {
    TestObject thing(prog, "thing"), user(prog, "user");
    // set_hide asks only whether a connection exists: a record in no table.
    static interactive_t connection{};
    user.ob->set_interactive(&connection);
    int hidden = num_hidden, hidden_users = num_hidden_users;

    struct step {
        object_t *ob;
        int flag, hidden, users;
    } steps[] = {
        {thing.ob, 1, 1, 0}, {thing.ob, 1, 1, 0}, {thing.ob, 7, 1, 0}, // hidden twice: once counted
        {user.ob, 1, 2, 1},  {user.ob, 1, 2, 1},                       // a user counts in both
        {thing.ob, 0, 1, 1}, {thing.ob, 0, 1, 1},                      // shown once is enough
        {user.ob, 0, 0, 0},
    };
    for (const step &s : steps) {
        hide(s.ob, s.flag);
        EXPECT_EQ(num_hidden, hidden + s.hidden) << s.ob->name << " set_hide(" << s.flag << ")";
        EXPECT_EQ(num_hidden_users, hidden_users + s.users)
            << s.ob->name << " set_hide(" << s.flag << ")";
        EXPECT_EQ((s.ob->flags & O_HIDDEN) != 0, s.flag != 0) << s.ob->name;
    }
    user.ob->set_interactive(nullptr);
}

TEST_F(SetHide, ADestructedObjectChangesNothing) {
    TestObject thing(prog, "thing");
    thing.ob->flags |= O_DESTRUCTED;
    int hidden = num_hidden;
    hide(thing.ob, 1);
    EXPECT_EQ(num_hidden, hidden);
    EXPECT_FALSE(thing.ob->flags & O_HIDDEN);
}

} // namespace
