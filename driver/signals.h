// Process signals. The handlers only record what arrived (SIGUSR2 stores
// the evaluation budget, SIGCHLD reaps children); the main loop calls
// handle_pending_signals to act on the rest in normal context.
#pragma once

#include <csignal>

// Signals that arrived and wait for handle_pending_signals.
extern volatile sig_atomic_t pending_sigusr1, pending_sigterm, pending_sigint, pending_sighup;

// From the first step of start-up: a write to a closed connection or pipe
// returns EPIPE instead of ending the process.
void ignore_sigpipe();
// Start-up, just before the main loop: SIGUSR1, SIGUSR2, SIGTERM, SIGINT and
// SIGCHLD. SIGFPE keeps its default: the arithmetic never traps, and
// returning from a trap would run the faulting instruction again forever.
void install_signal_handlers();
// The main loop's SIGHUP handler: a shutdown at its next pass.
void install_sighup_handler();

// SIGUSR1: the master's crash apply, then exit(-1); SIGTERM and SIGINT:
// fatal errors; SIGHUP: a shutdown request.
void handle_pending_signals();

void sig_usr1(int);
void sig_usr2(int);
void sig_term(int);
void sig_int(int);
void sig_cld(int);
void sig_hup(int);
