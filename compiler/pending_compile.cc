// stand-in until the compile driver is built
#include "interpreter/pending.h"

#define WEAK __attribute__((weak))

// No compile is ever in progress yet.
WEAK char *current_file;
WEAK int current_line;
