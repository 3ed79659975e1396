// The debug log.
#include "driver/debug_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Formats messages to stderr and flushes each one, so a later crash cannot lose buffered text.
void debug_message(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    fflush(stderr);
}

void debug_perror(const char *what, const char *file) {
    // errno is read before debug_message's output can change it.
    if (file)
        debug_message("System Error: %s:%s:%s\n", what, file, strerror(errno));
    else
        debug_message("System Error: %s:%s\n", what, strerror(errno));
}
