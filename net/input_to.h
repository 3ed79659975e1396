// Registering the handler of a user's next line (input_to) or keystroke
// (get_char).
#pragma once

#include "driver/sentence.h"
#include "values/svalue.h"

// Attaches sent as ob's pending handler with the flags flags & 7 (and tells
// the client to stop echoing or to send each keystroke). 0 when ob is null
// or has no connection, sent is null, or a handler is already pending.
int set_call(object_t *ob, sentence_t *sent, int flags);
// fun: a function name or pointer; the num_arg values at args pass to the
// connection record, or are released when the handler is refused. 1 when
// registered.
int input_to(svalue_t *fun, int flag, int num_arg, svalue_t *args);
int get_char(svalue_t *fun, int flag, int num_arg, svalue_t *args);
