// The build's version and architecture names.
#include "base/version.h"

#include <cstdio>

const char *const ORVEX_VERSION = ORVEX_VERSION_TEXT;
const char *const ORVEX_ARCH = "Linux-x86_64";

void get_version(char *buff) {
    sprintf(buff, "Orvex %s", ORVEX_VERSION);
}
