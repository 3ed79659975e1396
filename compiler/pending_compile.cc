// stand-in until the compile driver is built: error counting and reporting
// to the debug log in the compile driver's format, and the file records.
// Every definition is weak, so that the real one replaces it.
#include <cstdio>
#include <cstring>

#include "compiler/compile_errors.h"
#include "compiler/compile_files.h"
#include "compiler/lex.h"
#include "compiler/preprocessor.h"
#include "driver/debug_log.h"

#define WEAK __attribute__((weak))

WEAK int num_parse_error;

namespace {

void report(const char *msg, bool warning) {
    char buf[256];
    snprintf(buf, sizeof buf, warning ? "/%s line %d: Warning: %s" : "/%s line %d: %s",
             current_file ? current_file : "", current_line, msg);
    if (pragmas & PRAGMA_ERROR_CONTEXT) {
        size_t n = strlen(buf);
        size_t k = n;
        while (k > 0 && (buf[k - 1] == ' ' || buf[k - 1] == '\t'))
            k--;
        if (k > 0 && buf[k - 1] == '\n') buf[k - 1] = 0;
        debug_message("%s%s", buf, show_error_context());
    } else {
        debug_message("%s\n", buf);
    }
}

} // namespace

WEAK void yyerror(const char *msg) {
    if (num_parse_error >= 6) {
        lex_fatal = 1;
        return;
    }
    num_parse_error++;
    report(msg, false);
}

WEAK void yywarn(const char *msg) {
    if (pragmas & PRAGMA_WARNINGS) report(msg, true);
}

WEAK int add_program_file(char *, int top) {
    static int next_id;
    if (top) next_id = 1;
    return next_id++;
}

WEAK void save_file_info(int, int) {}
