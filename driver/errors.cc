// Run-time and fatal errors.
#include "driver/errors.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "driver/debug_log.h"
#include "interpreter/error_context.h"

char error_text[ERROR_BUFFER_SIZE];

void error(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    error_text[0] = '*';
    vsnprintf(error_text + 1, sizeof error_text - 1, fmt, args);
    va_end(args);
    error_handler(error_text);
}

void error_handler(char *) { throw error_unwind{}; }

void fatal(const char *fmt, ...) {
    static char buf[ERROR_BUFFER_SIZE];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    debug_message("******** FATAL ERROR: %s\nOrvex driver attempting to exit gracefully.\n", buf);
    signal(SIGABRT, SIG_DFL);
    abort();
}
