// Signal handlers record the signal; the work happens later in
// handle_pending_signals. Each case installs the handlers in a child.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

#include "driver/signals.h"
#include "interpreter/frame.h"
#include "tests/unit/driver_fixture.h"

namespace {

using Signals = driver_test::DriverTest;

TEST_F(Signals, Usr2EndsTheRunningEvaluation) {
    EXPECT_EXIT(
        {
            install_signal_handlers();
            eval_cost = 500000;
            raise(SIGUSR2);
            _exit(eval_cost == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Signals, TerminationIsDeferredToTheMainLoop) {
    struct term_case {
        int sig;
        volatile sig_atomic_t *pending;
        const char *message;
    };
    const term_case cases[] = {
        {SIGTERM, &pending_sigterm, "FATAL ERROR: Process terminated\n"},
        {SIGINT, &pending_sigint, "FATAL ERROR: Process interrupted\n"},
    };
    for (const term_case &c : cases) {
        SCOPED_TRACE(c.message);
        // The handler only records the signal: the process goes on.
        EXPECT_EXIT(
            {
                install_signal_handlers();
                raise(c.sig);
                _exit(*c.pending ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
        // The main loop's call turns it into the fatal error.
        EXPECT_EXIT(
            {
                install_signal_handlers();
                raise(c.sig);
                handle_pending_signals();
                _exit(1);
            },
            testing::KilledBySignal(SIGABRT), c.message);
        // A second one before the first is handled ends a stuck process.
        EXPECT_EXIT(
            {
                install_signal_handlers();
                raise(c.sig);
                raise(c.sig);
                _exit(1);
            },
            testing::KilledBySignal(c.sig), "");
    }
}

TEST_F(Signals, Usr1CallsCrashAndExits) {
    EXPECT_EXIT(
        {
            install_signal_handlers();
            raise(SIGUSR1);
            if (!pending_sigusr1) _exit(1);
            handle_pending_signals();
            _exit(2);
        },
        testing::ExitedWithCode(255), "Received SIGUSR1, calling exit\\(-1\\)\n");
}

TEST_F(Signals, HupRequestsAShutdown) {
    EXPECT_EXIT(
        {
            install_sighup_handler();
            raise(SIGHUP);
            _exit(pending_sighup ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Signals, NothingPendingDoesNothing) {
    EXPECT_EXIT(
        {
            install_signal_handlers();
            handle_pending_signals();
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// Forks a child that exits at once and waits until it has vanished without
// being waited for: the SIGCHLD handler reaped it.
[[noreturn]] void reap_child_check() {
    install_signal_handlers();
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    for (int i = 0; i < 500; i++) {
        siginfo_t info{};
        if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD)
            _exit(0);
        struct timespec ms = {0, 10 * 1000 * 1000};
        nanosleep(&ms, nullptr);
    }
    _exit(1);
}

TEST_F(Signals, ChildrenAreReaped) {
    EXPECT_EXIT(reap_child_check(), testing::ExitedWithCode(0), "");
}

TEST_F(Signals, BrokenPipeIsAnErrorNotDeath) {
    EXPECT_EXIT(
        {
            ignore_sigpipe();
            int fds[2];
            if (pipe(fds) != 0) _exit(2);
            close(fds[0]);
            ssize_t n = write(fds[1], "x", 1);
            _exit(n == -1 && errno == EPIPE ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The handlers leave SIGFPE as it was (the default, or a sanitizer's).
[[noreturn]] void fpe_untouched_check() {
    struct sigaction before, after;
    sigaction(SIGFPE, nullptr, &before);
    install_signal_handlers();
    sigaction(SIGFPE, nullptr, &after);
    _exit(before.sa_handler == after.sa_handler ? 0 : 1);
}

TEST_F(Signals, FloatingPointTrapIsLeftAlone) {
    EXPECT_EXIT(fpe_untouched_check(), testing::ExitedWithCode(0), "");
}

} // namespace
