// The object name table (names to objects and to the placeholders of
// programs translated to C) and the normalisation of object names.
#pragma once

#include <cstddef>

#include "values/svalue.h"

struct outbuffer_t;

// The longest object name, clones included. One limit for every name the
// driver normalises, looks up or loads, so that a lookup and a load can never
// disagree about a name.
constexpr size_t MAX_OBJECT_NAME_LENGTH = 1023;
constexpr size_t OBJECT_NAME_BUFFER_SIZE = MAX_OBJECT_NAME_LENGTH + 1;
// Room that a clone name adds to its blueprint's: "#" and a 32-bit counter.
constexpr size_t CLONE_SUFFIX_MAX = 11;
// The longest name of a file that can be loaded: its clones must fit too.
constexpr size_t MAX_LOAD_NAME_LENGTH = MAX_OBJECT_NAME_LENGTH - CLONE_SUFFIX_MAX;

// Chain heads; otable_size is a power of two.
extern object_t **obj_table;
extern int otable_size;
extern int otable_size_minus_one;

// Statistics: all lookups, their probes and hits; the lookups made through
// lookup_object_hash (from outside the table) and their hits; the entries.
extern long obj_searches, obj_probes, objs_found;
extern long user_obj_lookups, user_obj_found;
extern int objs_in_table;

// Sizes the table from the configured "object table size".
void init_otable();

// Normalises a path into dest (room for size bytes): leading "/" dropped,
// runs of "/" collapsed, every trailing ".c" removed while more than two
// characters remain. Returns false, leaving dest empty, when the result
// would not fit: an over-long name is refused, never cut.
bool strip_name(const char *source, char *dest, size_t size);

// The entry (object or placeholder) of a normalised name, or null. A hit is
// moved to the front of its chain.
object_t *lookup_object_hash(const char *name);
void enter_object_hash(object_t *ob);
void enter_object_hash_at_end(object_t *ob);
void remove_object_hash(object_t *ob);

// Status text for mud_status (verbose 0: the one-line summary; 1: the
// statistics); returns the table's bytes: its chain heads plus the names of
// its entries (the records themselves are counted with the objects).
int show_otable_status(outbuffer_t *out, int verbose);
