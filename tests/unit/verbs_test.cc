// The command-verb dispatcher against an interactive command giver (the
// failure messages that script tests cannot see without a connection), and
// text delivery whose recursion must end in the ordinary too-deep error.
#include <cstring>

#include "driver/command_giver.h"
#include "driver/environment.h"
#include "driver/upcalls.h"
#include "driver/startup.h"
#include "driver/verbs.h"
#include "tests/unit/vyn_run.h"

namespace {

// A living user whose catch_tell keeps what it is told; its own verbs are
// added by setup() (run with the user as command giver).
const char *user_source = R"(
string told = "";
int calls;
void catch_tell(string s) { told += s; }
string query_told() { string t = told; told = ""; return t; }
int query_calls() { return calls; }
void setup() {
    add_action("twice", "twice");
    add_action("by_function", "fn");
    add_action("refuse", "refuse");
    add_action("take", "take");
}
int twice(string arg) { calls++; notify_fail("first\n"); notify_fail("second\n"); return 0; }
string why() { return "because\n"; }
int by_function(string arg) { calls++; notify_fail((: why :)); return 0; }
int refuse(string arg) { calls++; return 0; }
int take(string arg) { calls++; notify_fail("never shown\n"); return 1; }
)";

// The connection of the test's user: where its notify_fail message is kept.
string_or_func connection_message;
int32_t connection_flags;
object_t *connected; // the object that has the connection, or null

fail_message_slot_t test_connection(object_t *ob) {
    if (ob && ob == connected) return {&connection_message, &connection_flags};
    return {nullptr, nullptr};
}

class Verbs : public VynRunTest {
  protected:
    void SetUp() override {
        VynRunTest::SetUp();
        if (!default_fail_message) default_fail_message = make_shared_string("What?\n");
        compiled_t r = compile(user_source, "user.c");
        ASSERT_NE(r.prog, nullptr) << r.messages;
        user = make_object(r.prog, "user");
        user->flags |= O_ENABLE_COMMANDS;
        connection_message.s = nullptr;
        connection_flags = 0;
        connected = user;
        fail_message_of = test_connection;
        set_command_giver(user);
        EXPECT_EQ(call(user, "setup"), "0");
        set_command_giver(nullptr);
    }

    void TearDown() override {
        clear_notify(user);
        connected = nullptr;
        fail_message_of = connection_fail_message;
        free_sentences(user);
        VynRunTest::TearDown();
    }

    // Runs a typed line for the user (its pending message cleared first, as
    // the command scheduler does); what the user was told.
    std::string type(const char *line, int *accepted = nullptr, bool clear = true) {
        if (clear) clear_notify(user);
        char buff[1000];
        strncpy(buff, line, sizeof buff - 1);
        buff[sizeof buff - 1] = '\0';
        int rc = -1;
        std::string err = driver_test::error_in([&] { rc = parse_command(buff, user); });
        EXPECT_EQ(err, "") << line;
        if (accepted) *accepted = rc;
        std::string told = call(user, "query_told");
        return told.size() >= 2 ? told.substr(1, told.size() - 2) : told; // unquoted
    }

    object_t *user = nullptr;
};

TEST_F(Verbs, FailureMessages) {
    struct {
        const char *line;
        const char *told;
        int accepted;
    } cases[] = {
        {"dance", "What?\\n", 0},     // no action: the default fail message
        {"twice", "second\\n", 0},    // the last notify_fail wins
        {"dance", "What?\\n", 0},     // a shown message is gone
        {"fn", "because\\n", 0},      // a function's string is shown
        {"refuse", "What?\\n", 0},    // a refusal without notify_fail
        {"take", "", 1},              // accepted: nothing shown
        {"   ", "", 0},               // blanks only: nothing called or shown
        {"refuse   ", "What?\\n", 0}, // trailing blanks are cut
    };
    for (const auto &c : cases) {
        int accepted = -1;
        EXPECT_EQ(type(c.line, &accepted), c.told) << c.line;
        EXPECT_EQ(accepted, c.accepted) << c.line;
    }
    EXPECT_EQ(call(user, "query_calls"), "5") << "the blank line called nothing";
    EXPECT_EQ(connection_message.s, nullptr);
    EXPECT_EQ(connection_flags & I_NOTIFY_FAIL_FUNC, 0);
}

TEST_F(Verbs, AcceptedLineKeepsItsMessageUntilTheConnectionClearsIt) {
    int accepted = 0;
    EXPECT_EQ(type("take", &accepted), "");
    EXPECT_EQ(accepted, 1);
    ASSERT_NE(connection_message.s, nullptr);
    EXPECT_STREQ(connection_message.s, "never shown\n");
    clear_notify(user);
    EXPECT_EQ(connection_message.s, nullptr);
    EXPECT_EQ(type("dance"), "What?\\n");
}

TEST_F(Verbs, NonInteractiveCommandGiverGetsNoFailureMessage) {
    connected = nullptr;
    EXPECT_EQ(type("twice"), "");
    EXPECT_EQ(type("dance"), "");
    connected = user;
}

// A shadow adds actions for the object it shadows, but not for that
// object's protected functions.
TEST_F(VynRunTest, ActionsAddedByAShadowBelongToTheShadowedObject) {
    compiled_t shadowed = compile("int open() { return 1; }\n"
                                  "protected int closed() { return 1; }\n",
                                  "shadowed.c");
    compiled_t shadow = compile("void offer() {\n"
                                "    add_action(\"open\", \"o\");\n"
                                "    add_action(\"closed\", \"c\");\n"
                                "    add_action((: 1 :), \"f\");\n"
                                "}\n",
                                "shadow.c");
    ASSERT_NE(shadowed.prog, nullptr) << shadowed.messages;
    ASSERT_NE(shadow.prog, nullptr) << shadow.messages;
    object_t *victim = make_object(shadowed.prog, "victim");
    object_t *sh = make_object(shadow.prog, "shadow");
    victim->flags |= O_ENABLE_COMMANDS;
    victim->set_shadowed(sh);
    sh->set_shadowing(victim);
    set_command_giver(victim);
    EXPECT_EQ(call(sh, "offer"), "0");
    set_command_giver(nullptr);
    std::string verbs;
    for (sentence_t *s = victim->sent(); s; s = s->next) {
        verbs += s->verb;
        EXPECT_EQ(s->ob, victim) << s->verb;
    }
    EXPECT_EQ(verbs, "fo") << "the protected function was not offered";
    free_sentences(victim);
    victim->set_shadowed(nullptr);
    sh->set_shadowing(nullptr);
}

// Two listeners that repeat whatever they are told: each say saves the
// command giver once more, and the recursion ends in the ordinary error of
// too deep recursion, long before the command-giver stack could overflow.
TEST_F(VynRunTest, ParrotsEndInTooDeepRecursion) {
    compiled_t r = compile("void catch_tell(string s) { say(s); }\n"
                           "void speak(string s) { say(s); }\n",
                           "parrot.c");
    ASSERT_NE(r.prog, nullptr) << r.messages;
    compiled_t room_prog = compile("int x;\n", "room.c");
    ASSERT_NE(room_prog.prog, nullptr) << room_prog.messages;
    object_t *room = make_object(room_prog.prog, "room");
    object_t *a = make_object(r.prog, "a");
    object_t *b = make_object(r.prog, "b");
    for (object_t *p : {a, b}) {
        p->flags |= O_ENABLE_COMMANDS;
        p->super = room;
    }
    room->contains = a;
    a->next_inv = b;
    testing::internal::CaptureStderr();
    current_object = a;
    std::string err = driver_test::error_in([&] {
        copy_and_push_string("hello");
        apply("speak", a, 1, ORIGIN_DRIVER);
    });
    current_object = nullptr;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "*Too deep recursion.\n");
    EXPECT_EQ(cgsp, 0) << "unwinding gave every saved command giver back";
    room->contains = nullptr;
    for (object_t *p : {a, b}) {
        p->super = nullptr;
        p->next_inv = nullptr;
    }
}

} // namespace
