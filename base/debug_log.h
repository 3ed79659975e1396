// The debug log: every diagnostic of the driver, echoed to standard error.
#pragma once

#include <cstddef>
#include <cstdio>

// Longest debug log path (log directory, "/", file name, leading "/" dropped).
constexpr size_t DEBUG_LOG_PATH_MAX = 99;

// Builds the debug log path from the configuration into buf (room for
// DEBUG_LOG_PATH_MAX characters and the terminator); false when it is longer.
bool make_debug_log_path(char (&buf)[DEBUG_LOG_PATH_MAX + 1]);

// Opens the debug log, truncated, relative to the working directory (the
// mudlib directory); aborts when it cannot. Messages before this go to
// standard error only.
void start_debug_log();

// Formats like printf into the debug log and then onto standard error.
// Control characters other than newline and tab are written escaped, so
// that text from scripts or users cannot forge log lines.
void debug_message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Logs "System Error: <what>:<file>:<system error text>".
void debug_perror(const char *what, const char *file);
// Writes len bytes to f with control characters other than newline and tab
// as "\\x%02x", and flushes f.
void write_escaped(FILE *f, const char *text, size_t len);
