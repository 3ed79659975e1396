// Both back ends of the readiness wait behave alike: readiness follows the
// interest, a descriptor waited for nothing never wakes the wait, any
// descriptor number is served, and a closed descriptor's number can be
// reused.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/poller.h"

namespace {

enum class backend { epoll, poll };

class Poller : public ::testing::TestWithParam<backend> {
  protected:
    void SetUp() override {
        p = GetParam() == backend::epoll ? make_epoll_poller() : make_poll_poller();
        if (!p) GTEST_SKIP() << "no epoll on this system";
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    }
    void TearDown() override {
        for (int fd : sv)
            if (fd >= 0) close(fd);
    }
    std::unique_ptr<poller_t> p;
    int sv[2] = {-1, -1};
};

TEST_P(Poller, ReadinessFollowsTheInterest) {
    ASSERT_TRUE(p->watch(sv[0], POLL_READ));
    EXPECT_EQ(p->wait(0), 0);
    EXPECT_EQ(p->ready(sv[0]), 0u);
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    EXPECT_EQ(p->wait(1000), 1);
    EXPECT_EQ(p->ready(sv[0]), POLL_READ);
    // Writable as well once asked.
    ASSERT_TRUE(p->watch(sv[0], POLL_READ | POLL_WRITE));
    EXPECT_EQ(p->wait(1000), 1);
    EXPECT_EQ(p->ready(sv[0]), POLL_READ | POLL_WRITE);
    EXPECT_EQ(p->interest(sv[0]), POLL_READ | POLL_WRITE);
    // Only reading asked again: writability is not reported.
    ASSERT_TRUE(p->watch(sv[0], POLL_READ));
    p->wait(1000);
    EXPECT_EQ(p->ready(sv[0]), POLL_READ);
}

TEST_P(Poller, NothingAskedNothingReported) {
    ASSERT_TRUE(p->watch(sv[0], 0));
    // A hung-up peer makes the socket readable and hung up; nobody asked.
    close(sv[1]);
    sv[1] = -1;
    EXPECT_EQ(p->wait(0), 0);
    EXPECT_EQ(p->ready(sv[0]), 0u);
    // Asked, the hang-up shows as readable, so that a read finds the end.
    ASSERT_TRUE(p->watch(sv[0], POLL_READ));
    EXPECT_EQ(p->wait(1000), 1);
    EXPECT_EQ(p->ready(sv[0]), POLL_READ);
}

TEST_P(Poller, AnyDescriptorNumberIsServed) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    const int high = 3000;
    if (files.rlim_cur <= static_cast<rlim_t>(high)) {
        if (files.rlim_max <= static_cast<rlim_t>(high)) GTEST_SKIP() << "descriptor limit too low";
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    ASSERT_EQ(dup2(sv[0], high), high);
    ASSERT_TRUE(p->watch(high, POLL_READ));
    ASSERT_EQ(write(sv[1], "y", 1), 1);
    EXPECT_EQ(p->wait(1000), 1);
    EXPECT_EQ(p->ready(high), POLL_READ);
    p->forget(high);
    close(high);
}

TEST_P(Poller, AClosedNumberCanBeWatchedAgain) {
    int fd = sv[0];
    ASSERT_TRUE(p->watch(fd, POLL_READ));
    // Closed without a word to the poller; the number comes back.
    close(sv[0]);
    close(sv[1]);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(sv[0], fd);
    ASSERT_TRUE(p->watch(sv[0], POLL_READ | POLL_WRITE));
    EXPECT_EQ(p->wait(1000), 1);
    EXPECT_EQ(p->ready(sv[0]), POLL_WRITE);
    p->forget(sv[0]);
    EXPECT_EQ(p->interest(sv[0]), 0u);
    EXPECT_EQ(p->wait(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, Poller, ::testing::Values(backend::epoll, backend::poll),
                         [](const auto &info) {
                             return info.param == backend::epoll ? "epoll" : "poll";
                         });

} // namespace
