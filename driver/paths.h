// The path checks every file access of a script passes: the driver's own
// legal_path, the master's valid_read / valid_write, and the confinement of
// symbolic links to the mudlib.
#pragma once

#include <string>

#include "values/svalue.h"

// 1 when path cannot leave the mudlib: not null, no leading "/", no "#", no
// component "..", no component "." followed by "/" (a final "." is legal).
int legal_path(const char *path);

// The form of a path that the checks judge and the operations use: runs of
// "/" collapsed, every leading "/" dropped, a final "/." cut to "/" (a final
// "/" stays: get_dir lists what it ends), the empty path made ".".
std::string canonical_path(const char *path);

// Whether path (relative to the working directory, the mudlib) names a place
// inside the mudlib once symbolic links are followed. A link whose target
// does not exist counts as leading out.
bool beneath_mudlib(const char *path);

// Whether writing at path could change what the driver reads back as
// saved programs: the place lies inside the save binaries directory, or
// the directory lies inside it (a rename there would replace the
// directory). Scripts never write there, whatever the master allows.
bool reaches_binaries(const char *path);

// The path to use for the access, or null when refused. The path is made
// canonical and must pass legal_path; then the master's valid_write
// (writeflg) or valid_read judges it, given with a leading "/": the number 0
// refuses, a string replaces the path (made canonical and checked again),
// anything else (a missing apply, no master) keeps it. Last, the place must
// lie inside the mudlib, and a write must not reach the save binaries
// directory (reaches_binaries). The text lives in the master-apply result slot: it
// stays valid only until the next apply.
const char *check_valid_path(const char *path, object_t *call_object, const char *call_fun,
                             int writeflg);
