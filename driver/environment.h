// Listing live objects for the efuns that return object lists, with the
// hidden objects that the current object may not see left out.
#pragma once

#include "values/svalue.h"

// Collects the live objects (newest first) that the current object may see
// and, when callback is given, for which it returns non-zero. The list is a
// temporary string pushed on the value stack, which the caller pops.
using get_objects_fn = int (*)(object_t *, void *);
void get_objects(object_t ***list, int *size, get_objects_fn callback, void *data);
