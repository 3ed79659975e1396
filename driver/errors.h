// Run-time errors (error: report, then unwind to the innermost context) and
// fatal errors (fatal: report, tell the master, abort).
#pragma once

constexpr int ERROR_BUFFER_SIZE = 2048;

// The text of the error being raised, with its leading "*".
extern char error_text[ERROR_BUFFER_SIZE];

[[noreturn]] void error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void error_needs_free(char *str);
[[noreturn]] void error_handler(char *err);
[[noreturn]] void fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
