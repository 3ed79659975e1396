// The status efuns against the system's own figures, the texts whose
// numbers a test can fix, the open-file test against planted links, and the
// trace settings of a connection.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/scope_guard.h"
#include "interpreter/apply.h"
#include "interpreter/interpret.h"
#include "net/connection.h"
#include "net/user_table.h"
#include "tests/unit/object_fixture.h"
#include "values/mapping.h"

void f_rusage();
void f_mud_status();
void f_cache_stats();
void f_trace();
void f_traceprefix();

namespace {

using object_test::ObjectTest;

int64_t own_user_ms() {
    struct rusage r;
    getrusage(RUSAGE_SELF, &r);
    return int64_t(r.ru_utime.tv_sec) * 1000 + r.ru_utime.tv_usec / 1000;
}

// The times are milliseconds: the efun's user time lies between two readings
// taken around it. The process first works until it has used some time, so
// that seconds or microseconds could not pass for milliseconds.
TEST_F(ObjectTest, RusageTimesAreMilliseconds) {
    volatile uint64_t work = 0;
    while (own_user_ms() < 20)
        for (int i = 0; i < 100000; i++)
            work = work + uint64_t(i);
    int64_t before = own_user_ms();
    f_rusage();
    int64_t after = own_user_ms();
    ASSERT_EQ(sp->type, T_MAPPING);
    svalue_t *utime = find_string_in_mapping(sp->u.map, "utime");
    svalue_t *stime = find_string_in_mapping(sp->u.map, "stime");
    ASSERT_EQ(utime->type, T_NUMBER);
    ASSERT_EQ(stime->type, T_NUMBER);
    EXPECT_GE(utime->u.number, before);
    EXPECT_LE(utime->u.number, after);
    EXPECT_GE(stime->u.number, 0);
    pop_stack();
}

// The text an efun left on the stack, popped.
std::string pop_text() {
    EXPECT_EQ(sp->type, T_STRING);
    std::string text = sp->type == T_STRING ? sp->u.string : "";
    pop_stack();
    return text;
}

std::string verbose_status() {
    push_number(1);
    f_mud_status();
    return pop_text();
}

std::string file_text(const char *path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class OpenFileTest : public driver_test::MudlibTest {};

TEST_F(OpenFileTest, TheTestFileIsMadeAndRemoved) {
    std::string text = verbose_status();
    EXPECT_EQ(text.rfind("Open-file-test succeeded.\n", 0), 0u) << text;
    struct stat st;
    EXPECT_NE(lstat(".orvex_test_file", &st), 0) << "the test file is left behind";
}

// A link of that name is never followed: neither one to an existing file
// (which a plain create would truncate) nor one to a missing file (which it
// would make, possibly outside the mudlib).
TEST_F(OpenFileTest, ALinkOfThatNameIsLeftAlone) {
    for (const char *target : {"victim", "missing"}) {
        SCOPED_TRACE(target);
        write_file("victim", "precious\n");
        ASSERT_EQ(symlink(target, ".orvex_test_file"), 0);
        std::string text = verbose_status();
        EXPECT_EQ(text.rfind("Open file test failed: File exists\n", 0), 0u) << text;
        EXPECT_EQ(file_text("victim"), "precious\n");
        struct stat st;
        EXPECT_NE(stat("missing", &st), 0) << "the link's target was created";
        EXPECT_EQ(lstat(".orvex_test_file", &st), 0) << "the link was removed";
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        unlink(".orvex_test_file");
    }
}

// The cache text with fixed counters, and with none counted yet (the
// percentages are then 0, not the quotient 0/0).
TEST_F(ObjectTest, CacheStatsText) {
    uint32_t saved[] = {apply_low_call_others, apply_low_cache_hits, apply_low_slots_used,
                        apply_low_collisions};
    scope_guard restore([&saved] {
        apply_low_call_others = saved[0];
        apply_low_cache_hits = saved[1];
        apply_low_slots_used = saved[2];
        apply_low_collisions = saved[3];
    });
    const struct {
        uint32_t calls, hits, slots, collisions;
        const char *text;
    } cases[] = {
        {200, 150, 1024, 3,
         "Function cache information\n"
         "-------------------------------\n"
         "% cache hits:         75.00\n"
         "call_others:            200\n"
         "cache hits:             150\n"
         "cache size:            4096\n"
         "slots used:            1024\n"
         "% slots used:         25.00\n"
         "collisions:               3\n"
         "% collisions:          1.50\n"},
        {0, 0, 0, 0,
         "Function cache information\n"
         "-------------------------------\n"
         "% cache hits:          0.00\n"
         "call_others:              0\n"
         "cache hits:               0\n"
         "cache size:            4096\n"
         "slots used:               0\n"
         "% slots used:          0.00\n"
         "collisions:               0\n"
         "% collisions:          0.00\n"},
    };
    for (const auto &c : cases) {
        apply_low_call_others = c.calls;
        apply_low_cache_hits = c.hits;
        apply_low_slots_used = c.slots;
        apply_low_collisions = c.collisions;
        f_cache_stats();
        EXPECT_EQ(pop_text(), c.text);
    }
}

// A user whose connection traces: the efuns ask the master, and without
// one nothing changes; a closed connection no longer counts as tracing.
class TraceTest : public ObjectTest {
  protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        user_ = make("user");
        ip_ = new_user_record(user_, fds_[0], PORT_TELNET);
        command_giver = user_;
    }
    void TearDown() override {
        command_giver = nullptr;
        if (user_->interactive()) remove_interactive(user_, 1);
        close(fds_[1]);
        drop(user_);
        ObjectTest::TearDown();
    }
    int fds_[2];
    object_t *user_ = nullptr;
    interactive_t *ip_ = nullptr;
};

TEST_F(TraceTest, WithoutAMasterNothingIsTraced) {
    push_number(TRACE_CALL);
    f_trace();
    EXPECT_EQ(sp->u.number, -1);
    pop_stack();
    copy_and_push_string("/std");
    f_traceprefix();
    EXPECT_EQ(sp->type, T_NUMBER);
    EXPECT_EQ(sp->u.number, 0);
    pop_stack();
    EXPECT_EQ(ip_->trace_level, 0);
    EXPECT_EQ(ip_->trace_prefix, nullptr);
    EXPECT_EQ(trace_users, 0);
}

TEST_F(TraceTest, AClosedConnectionStopsTracing) {
    set_trace_level(ip_, TRACE_CALL | TRACE_ARGS);
    set_trace_level(ip_, TRACE_CALL); // a second change counts the user once
    set_trace_prefix(ip_, make_shared_string("std"));
    EXPECT_EQ(trace_users, 1);
    remove_interactive(user_, 1);
    EXPECT_EQ(user_->interactive(), nullptr);
    EXPECT_EQ(trace_users, 0);
}

} // namespace
