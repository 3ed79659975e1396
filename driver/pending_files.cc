// stand-in until file operations are built: the compile-error log, writing
// each report to the master's log_error apply or else to the debug log.
// Weak, so that the real definition replaces it.
#include <cstdio>
#include <string>

#include "compiler/compile.h"
#include "compiler/preprocessor.h"
#include "base/debug_log.h"
#include "driver/master.h"
#include "values/object.h"
#include "driver/pending_startup.h"
#include "values/svalue.h"
#include "values/value_stack.h"

__attribute__((weak)) void smart_log(const char *file, int line, const char *what, int warning) {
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
