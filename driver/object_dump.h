// The object dump: one line per object with its estimated size, reference
// count, heart beat, environment and swap state (back end of dumpallobj).
#pragma once

// Writes the dump to file (a script path, checked for writing). Raises
// "Invalid path '/%s' for writing.\n" when the check refuses it and "Unable
// to open '/%s' for writing.\n" when the file cannot be created.
void dumpstat(const char *file);
