// The object tree of environments and inventories: reading it (present,
// first_inventory), moving an object with the removal and re-offering of
// command verbs, and listing live objects for other efuns.
#pragma once

#include "values/svalue.h"

// Back end of present: v is an object or an id string; ob the container to
// search, or null to search the current object and its environment.
object_t *object_present(svalue_t *v, object_t *ob);
// The id search in one inventory chain: "id" or "id n" (the n-th match).
object_t *object_present2(const char *str, object_t *inv);
// The first object of ob's inventory that is not hidden from the current
// object, or null.
object_t *first_inventory(object_t *ob);
// ob, or the first object after it along its inventory chain, that is not
// hidden from the current object; null at the end of the chain.
object_t *first_visible(object_t *ob);
// Moves item into dest, running the init calls that offer command verbs.
void move_object(object_t *item, object_t *dest);
// Unlinks ob from its environment's inventory, removing the command verbs it
// and its environment, and it and each object beside it, offered each other.
void leave_environment(object_t *ob);

// Collects the live objects (newest first) that the current object may see
// and, when callback is given, for which it returns non-zero. The list is a
// temporary string pushed on the value stack, which the caller pops.
using get_objects_fn = int (*)(object_t *, void *);
void get_objects(object_t ***list, int *size, get_objects_fn callback, void *data);
