// Process signal handlers and the deferred work they ask for.
#include "driver/signals.h"

#include <cerrno>
#include <cstdlib>
#include <sys/wait.h>

#include "base/debug_log.h"
#include "base/errors.h"
#include "driver/master.h"
#include "interpreter/upcalls.h"
#include "driver/shutdown.h"
#include "driver/startup.h"
#include "interpreter/frame.h"
#include "values/value_stack.h"

volatile sig_atomic_t pending_sigusr1, pending_sigterm, pending_sigint, pending_sighup;

namespace {

// SA_RESETHAND on the signals that end the process: a second one, arriving
// while the driver is too busy to handle the first, ends it at once.
void install(int sig, void (*handler)(int), int flags) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | flags;
    sigaction(sig, &sa, nullptr);
}

} // namespace

void sig_usr1(int) {
    pending_sigusr1 = 1;
}
void sig_term(int) {
    pending_sigterm = 1;
}
void sig_int(int) {
    pending_sigint = 1;
}
void sig_hup(int) {
    pending_sighup = 1;
}

// The running evaluation runs out of budget at its next instruction. A
// relaxed atomic store is a plain aligned store, safe in a handler.
void sig_usr2(int) {
    __atomic_store_n(&eval_cost, 1, __ATOMIC_RELAXED);
}

void sig_cld(int) {
    int saved_errno = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved_errno;
}

void ignore_sigpipe() {
    signal(SIGPIPE, SIG_IGN);
}

void install_signal_handlers() {
    install(SIGUSR1, sig_usr1, SA_RESETHAND);
    install(SIGUSR2, sig_usr2, 0);
    install(SIGTERM, sig_term, SA_RESETHAND);
    install(SIGINT, sig_int, SA_RESETHAND);
    install(SIGCHLD, sig_cld, SA_NOCLDSTOP);
}

void install_sighup_handler() {
    install(SIGHUP, sig_hup, 0);
}

void handle_pending_signals() {
    if (pending_sigusr1) {
        pending_sigusr1 = 0;
        push_constant_string("Host machine shutting down");
        push_undefined();
        push_undefined();
        // Under an error context: an error in crash must not stop the exit.
        safe_apply_master_ob(APPLY_CRASH, 3);
        debug_message("Received SIGUSR1, calling exit(-1)\n");
        exit(EXIT_STARTUP_ERROR);
    }
    if (pending_sigterm) {
        pending_sigterm = 0;
        fatal("Process terminated");
    }
    if (pending_sigint) {
        pending_sigint = 0;
        fatal("Process interrupted");
    }
    if (pending_sighup) {
        pending_sighup = 0;
        startshutdownOrvex();
    }
}
