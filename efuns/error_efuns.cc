// Efuns that raise: a driver error with a script's message, and a thrown
// value for the innermost catch.
#include <cstddef>

#include "base/errors.h"
#include "compiler/efun_table.h"
#include "interpreter/error_context.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// The longest message: with its "*" and newline it fills the error buffer.
constexpr size_t MAX_ERROR_MESSAGE = ERROR_BUFFER_SIZE - 3;

} // namespace

// error(msg): msg without one final newline, cut to fit, marked as a driver
// error; the message on the stack goes with the unwinding.
void f_error() {
    size_t len = SVALUE_STRLEN(sp);
    const char *msg = sp->u.string;
    if (len > 0 && msg[len - 1] == '\n') len--;
    if (len > MAX_ERROR_MESSAGE) len = MAX_ERROR_MESSAGE;
    error("%.*s\n", static_cast<int>(len), msg);
}

// throw(v): v becomes the value the innermost catch receives.
void f_throw() {
    free_svalue(&catch_value, "f_throw");
    catch_value = *sp--;
    throw_error();
}
