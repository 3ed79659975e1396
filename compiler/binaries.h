// Saved compiled programs: the driver's identity for them at start-up, and
// loading a program saved by an earlier run (not built yet; stand-in:
// compiler/binaries_unbuilt.cc).
#pragma once

#include "values/object.h"

// Start-up, before any compile.
void init_binaries(int argc, char **argv);
// The saved program of file name, or null (compile it from its source).
program_t *int_load_binary(char *name, vyn_object_t *vyn_obj);
