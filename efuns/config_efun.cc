// The configuration as script values: the back end of get_config.
#include "efuns/config_efun.h"

#include "base/config.h"

// Looks a slot up in two ranges tried in turn: a string result points straight into config_str
// without a copy, a number is config_int at the slot less BASE_CONFIG_INT.
int get_config_item(svalue_t *result, int argument) {
    if (argument >= 0 && argument < NUM_CONFIG_STRS) {
        result->type = T_STRING;
        result->subtype = STRING_CONSTANT;
        result->u.string = config_str[argument];
        return 1;
    }
    if (argument >= BASE_CONFIG_INT && argument < BASE_CONFIG_INT + NUM_CONFIG_INTS) {
        result->type = T_NUMBER;
        result->subtype = 0;
        result->u.number = config_int[argument - BASE_CONFIG_INT];
        return 1;
    }
    return 0;
}
