// The path checks every file access of a script passes: the driver's own
// legal_path and the master's valid_read / valid_write.
#pragma once

#include "values/svalue.h"

// 1 when path cannot leave the mudlib: not null, no leading "/", no "#", no
// component "..", no component "." followed by "/" (a final "." is legal).
int legal_path(const char *path);

// The path to use for the access, or null when refused. The master's
// valid_write (writeflg) or valid_read decides: the number 0 refuses, a
// string replaces the path, anything else (a missing apply, no master)
// keeps it. One leading "/" is dropped, an empty path becomes ".", and the
// result must pass legal_path. The text lives in the master-apply result
// slot: it stays valid only until the next apply.
const char *check_valid_path(const char *path, object_t *call_object, const char *call_fun,
                             int writeflg);
