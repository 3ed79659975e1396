// Living names: a hash table of 256 chains in which objects register a name
// (set_living_name), searched by find_living and find_player.
#pragma once

#include <cstdint>

#include "values/svalue.h"

struct outbuffer_t;

constexpr int LIVING_HASH_SIZE = 256;

extern object_t *hashed_living[LIVING_HASH_SIZE]; // chains through next_hashed_living
extern int num_living_names;
// Lookups and chain steps, for the average search length (both start at 1).
extern int64_t num_searches, search_length;

// The chain of a name, from its first 20 characters.
int hash_living_name(const char *str);
// The object registered under str, living and (with user set) once
// interactive, not hidden from the current object; it moves to the front of
// its chain. Null when there is none.
object_t *find_living_object(const char *str, int user);
// Registers ob under str, replacing its old name; O_ENABLE_COMMANDS keeps its
// value.
void set_living_name(object_t *ob, const char *str);
// Clears O_ENABLE_COMMANDS and removes ob's name, when it has one.
void remove_living_name(object_t *ob);
// The objects that hold a living name and are living, in table order
// (bucket by bucket, each chain from its head), at most the maximum array
// size of them; hidden ones only when the master's valid_hide allows the
// current object.
array_t *named_livings();
// The table's statistics for the status report.
void stat_living_objects(outbuffer_t *out);
