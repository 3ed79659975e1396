// Calling an apply in the object that holds a connection, from inside the
// network code, and noticing whether the connection survived it.
#pragma once

#include "values/svalue.h"

struct interactive_s;

// Calls fun in ip's object with the num_arg values on top of the stack
// (origin driver; an error unwinds to the caller's context), with that
// object as command giver. *result is the result, null when the function is
// missing. False when afterwards the object is destructed or no longer holds
// ip: ip may then be freed and must not be touched again.
bool apply_in_user(interactive_s *ip, const char *fun, int num_arg, svalue_t **result);
