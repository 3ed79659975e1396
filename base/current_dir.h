// The driver's working directory: the mudlib directory once start-up has
// changed into it.
#pragma once

#include <cstddef>

// The working directory into buf (at most limit bytes with the terminator);
// the empty text when it does not fit or cannot be read.
void get_current_dir(char *buf, size_t limit);
