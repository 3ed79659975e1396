// Raising errors and fatal errors. The report itself belongs to the driver
// (base/upcalls.h): this file only formats, hands over and aborts.
#include "base/errors.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/debug_log.h"
#include "base/upcalls.h"

char error_text[ERROR_BUFFER_SIZE];

void error(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    error_text[0] = '*';
    vsnprintf(error_text + 1, sizeof error_text - 1, fmt, args);
    va_end(args);
    error_handler(error_text);
}

void install_uncaught_error_handler() {
    std::set_terminate([] { fatal("LONGJMP failed or no error context for error.\n"); });
}

void fatal(const char *fmt, ...) {
    static bool in_fatal;
    if (in_fatal) {
        debug_message("Fatal error while shutting down.  Aborting.\n");
    } else {
        in_fatal = true;
        // Static: no allocation here, memory may be what ran out.
        static char msg[ERROR_BUFFER_SIZE];
        va_list args;
        va_start(args, fmt);
        vsnprintf(msg, sizeof msg, fmt, args);
        va_end(args);
        debug_message("******** FATAL ERROR: %s\nOrvex driver attempting to exit gracefully.\n",
                      msg);
        report_fatal_error(msg);
    }
    signal(SIGABRT, SIG_DFL);
    signal(SIGILL, SIG_DFL);
    abort();
}
