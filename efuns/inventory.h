// The inventory lists that efuns share: deep_inventory, which the
// parse_command matcher also uses with the object itself first.
#pragma once

#include "values/svalue.h"

// Every object inside ob at any depth, depth first (each object followed by
// its contents, in inventory order), ob itself first when take_top is set.
// A hidden object that valid_hide does not allow is left out together with
// its contents. An empty result is the shared empty array.
array_t *deep_inventory(object_t *ob, int take_top);
