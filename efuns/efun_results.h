// Results that several efuns leave in place of their last argument.
#pragma once

#include "values/value_stack.h"

// Replaces the top value (the efun's last argument) with ob, or 0.
inline void put_object_result(object_t *ob) {
    pop_stack();
    push_object_or_zero(ob);
}
