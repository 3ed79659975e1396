// Run-time errors (error: report, then unwind to the innermost context),
// fatal errors (fatal: report, tell the master, abort) and shutdown.
#pragma once

#include <csignal>

constexpr int ERROR_BUFFER_SIZE = 2048;

// The text of the error being raised, with its leading "*".
extern char error_text[ERROR_BUFFER_SIZE];

extern int num_error;        // error reports being written
extern int num_mudlib_error; // calls of the master's error_handler running
extern volatile sig_atomic_t Orvex_is_being_shut_down;

[[noreturn]] void error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The same for a message in a private counted string, which is freed.
[[noreturn]] void error_needs_free(char *str);
// Reports err and unwinds to the innermost error context.
[[noreturn]] void error_handler(char *err);
// Hands the error mapping to the master's error_handler (caught: 1 when a
// script catch will take the error).
void mudlib_error_handler(char *err, int caught);
void debug_message_with_location(const char *err);
// An error that no context takes (none is open) ends the driver as the fatal
// error "LONGJMP failed or no error context for error.\n"; reset_machine
// installs this at start-up.
void install_uncaught_error_handler();
void add_message_with_location(const char *err);

[[noreturn]] void fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Requests a shutdown at the next main-loop pass (also the SIGHUP handler).
void startshutdownOrvex();
// Shuts down at once and exits with exit_code; a nested call skips what the
// outer one has begun and exits as well.
[[noreturn]] void shutdownOrvex(int exit_code);
// The memory-shortage shutdown through the master.
void slow_shut_down(int minutes);
