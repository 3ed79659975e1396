// The program dump into a file (back end of the dump_prog efun).
#pragma once

#include "values/svalue.h"

// Writes the dump of prog (flags as write_program_dump's) into file, a
// script path checked for writing ("dumpallobj"). The current object must
// also be allowed to read the program's source file, since the dump shows
// its code and strings. Raises "Invalid path '/%s' for reading.\n" for a
// refused source, "Invalid path '%s' for writing.\n" for a refused file and
// "Unable to open '/%s' for writing.\n" when it cannot be created.
void dump_prog(program_t *prog, const char *file, int flags);
