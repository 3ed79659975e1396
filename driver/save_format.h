// The save syntax: the text form of one value, used by object save files,
// save_variable / restore_variable and the messages of MUD-mode connections
// and sockets. The writer measures the text first and then writes it; the
// reader checks and counts a container's text before it builds anything.
#pragma once

#include <cstddef>
#include <cstdint>

#include "values/svalue.h"

// Containers nest at most this deep, in the writer and in the reader alike:
// text from outside (a peer, a hand-edited file) cannot make the reader
// recurse further.
constexpr int MAX_SAVE_SVALUE_DEPTH = 25;

// Codes of the reader; the first error ends a read.
constexpr int RESTORE_ERR_STRING = 1;
constexpr int RESTORE_ERR_ARRAY = 2;
constexpr int RESTORE_ERR_MAPPING = 4;
constexpr int RESTORE_ERR_NUMBER = 8;
constexpr int RESTORE_ERR_GENERAL = 16;
constexpr int RESTORE_ERR_CLASS = 32;

constexpr size_t SAVE_SIZE_UNLIMITED = SIZE_MAX;

// Bytes of the text of v plus one terminating byte. Deeper nesting than
// MAX_SAVE_SVALUE_DEPTH raises "Mappings and/or arrays nested too deep (25)
// for save_object\n". The count stops as soon as it passes limit (the result
// is then above limit): every element adds at least one byte, so a value
// that holds the same containers many times over is walked only that far.
size_t svalue_save_size(const svalue_t *v, size_t limit = SAVE_SIZE_UNLIMITED);

// Writes the text of v and a terminating zero at *buf, which is left on the
// zero. The room must be what svalue_save_size counted.
void save_svalue(const svalue_t *v, char **buf);

// Reads one value from the zero-terminated text into v, which must hold no
// value; returns 0, or an error code with v set to the number 0 and nothing
// of the partly built value kept. The text is not changed.
int restore_svalue(const char *text, svalue_t *v);
// The same, but v keeps its old value unless the read succeeds.
int safe_restore_svalue(const char *text, svalue_t *v);
