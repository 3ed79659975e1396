// Runs a piece of driver work under its own error context: an error inside
// is reported by the error path, the stacks are unwound to where they were,
// and the caller goes on with its next item.
#pragma once

#include "base/errors.h"
#include "interpreter/error_context.h"

// False when an error ended body. Fatal when no context can be opened (the
// control stack is full), which the driver's own loops never meet.
template <class F> bool run_protected(F &&body) {
    int ran = run_in_own_context(body);
    if (ran < 0) fatal("No room for an error context.\n");
    return ran > 0;
}
