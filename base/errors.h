// Raising run-time errors (error: format the message, then unwind to the
// innermost error context) and fatal errors (fatal: report, abort).
#pragma once

constexpr int ERROR_BUFFER_SIZE = 2048;

// The text of the error being raised, with its leading "*".
extern char error_text[ERROR_BUFFER_SIZE];

// Thrown by the error path; caught only where an error context is open.
struct error_unwind {};

// Formats the message into error_text and hands it to the error report
// (error_handler in base/upcalls.h), which throws error_unwind.
[[noreturn]] void error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Logs the message, lets the driver report where it happened and call the
// master's crash apply, then aborts. A fatal error during that report aborts
// at once.
[[noreturn]] void fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// An error that no context takes (none is open) ends the driver as the fatal
// error "LONGJMP failed or no error context for error.\n"; reset_machine
// installs this at start-up.
void install_uncaught_error_handler();
