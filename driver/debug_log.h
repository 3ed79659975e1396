// The debug log: every diagnostic of the driver, echoed to standard error.
#pragma once

void debug_message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Logs "<what>: <system error text>".
void debug_perror(const char *what, const char *file);
