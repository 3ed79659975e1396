// The driver's working directory.
#include "base/current_dir.h"

#include <unistd.h>

void get_current_dir(char *buf, size_t limit) {
    if (limit == 0) return;
    if (!getcwd(buf, limit)) buf[0] = '\0';
}
