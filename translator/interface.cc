// The table of translated programs linked into this server. No program is
// translated into this build, so the table holds only its end.
#include "translator/interface.h"

interface_t *interface[] = {nullptr};
