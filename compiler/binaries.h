// Saved compiled programs: the driver's identity for them, taken at
// start-up; writing a program to the save binaries directory at the end of
// its compile; and reading it back instead of compiling its source, while
// nothing it was built from has changed and the file passes every check.
// The file form is compiler/binary_image.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "compiler/compile_state.h"
#include "values/object.h"

// The modification time of the executable, and that of the configuration
// file mixed with the -D and -m options: a saved program is current only
// for the same two (set by init_binaries).
extern int32_t driver_id;
extern int32_t config_id;
// The path under which the executable was found.
extern std::string driver_name;

// Start-up, before any compile: the two identities.
void init_binaries(int argc, char **argv);

// The end of a compile that set the save_binary pragma: writes prog's
// saved program, or nothing (the master's valid_save_binary refused, a
// field does not fit, the directory is missing); a failure is logged and
// never raises an error.
void save_binary(program_t *prog, const mem_block_t &includes, const mem_block_t &switch_patches);

// The saved program of the source file name (no leading "/", with its
// ".c"), with one reference; null when there is none, it is out of date,
// it fails a check (that is logged) or an inherited program must be loaded
// first (then inherit_file names it). Never raises an error. Translated
// programs are not built, so vyn_obj is not used.
program_t *int_load_binary(char *name, vyn_object_t *vyn_obj);

// Makes a new file at path for binary writing, creating the missing
// directories on the way (mode 0770); a file already there is replaced,
// never written through. Null when it cannot be made.
FILE *crdir_fopen(const char *path);

// -1 when path cannot be examined, 1 when time is not earlier than the
// file's modification time, 0 when the file is newer.
int check_times(const timespec &time, const char *path);

// The resolved place of the save binaries directory, which scripts may
// never write to (driver/paths.cc refuses it); empty when saved programs
// are off because the directory would hold the whole mudlib.
std::string binaries_place();
