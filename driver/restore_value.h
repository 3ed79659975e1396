// Reading one value in the save syntax (the text form of save files, of
// restore_variable and of the messages of MUD-mode connections).
#pragma once

#include "values/svalue.h"

// Error codes of the reader; the first error ends the read.
constexpr int ROB_STRING_ERROR = 1;
constexpr int ROB_ARRAY_ERROR = 2;
constexpr int ROB_MAPPING_ERROR = 4;
constexpr int ROB_NUMERIC_ERROR = 8;
constexpr int ROB_GENERAL_ERROR = 16;
constexpr int ROB_CLASS_ERROR = 32;

// The writer nests containers at most 25 deep. The reader takes somewhat
// more, and refuses text nested deeper than this (it may come from a peer
// or a hand-edited file) with the error of the container it is in.
constexpr int MAX_RESTORE_DEPTH = 64;

// Reads one value from cp (changed in place) into v, which holds nothing.
// Returns 0 or an error code; on an error v holds nothing of value (the
// number 0). Raises the mapping-size error like any mapping insert.
int restore_svalue(char *cp, svalue_t *v);
