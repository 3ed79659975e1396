// The build's version and architecture names.
#include "values/svalue.h"

const char *const ORVEX_VERSION = ORVEX_VERSION_TEXT;
const char *const ORVEX_ARCH = "Linux-x86_64";
