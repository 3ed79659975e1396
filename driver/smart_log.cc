// The compile-error log: each report of a compile error or warning goes to
// the master's log_error apply, or to the debug log without one.
#include <cstdio>
#include <string>

#include "base/debug_log.h"
#include "compiler/compile.h"
#include "compiler/preprocessor.h"
#include "driver/master.h"
#include "interpreter/upcalls.h"
#include "values/value_stack.h"

void smart_log(const char *file, int line, const char *what, int warning) {
    char head[64];
    snprintf(head, sizeof head, warning ? " line %d: Warning: " : " line %d: ", line);
    std::string text = std::string("/") + file + head + what;
    if (pragmas & PRAGMA_ERROR_CONTEXT) {
        // A trailing line break (and blanks after it) gives way to the excerpt.
        size_t end = text.find_last_not_of(" \t");
        if (end != std::string::npos && text[end] == '\n') text.erase(end);
        text += show_error_context();
    } else {
        text += "\n";
    }
    if (master_ob) {
        copy_and_push_string((std::string("/") + file).c_str());
        copy_and_push_string(text.c_str());
        if (safe_apply_master_ob(APPLY_LOG_ERROR, 2).called()) return;
    }
    debug_message("%s", text.c_str());
}
