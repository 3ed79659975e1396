// The configuration as script values: the back end of get_config.
#pragma once

#include "values/svalue.h"

// Slots 0..14 as constant strings, 15..38 as numbers; returns 0 for any
// other slot and leaves result alone.
int get_config_item(svalue_t *result, int argument);
