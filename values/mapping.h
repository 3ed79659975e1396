// Mappings: reference-counted chained hash tables from any value to any value.
#pragma once

#include <cstdint>

#include "values/svalue.h"

struct mapping_node_s {
    mapping_node_s *next;
    svalue_t values[2]; // key, value
};
typedef struct mapping_node_s mapping_node_t;

constexpr int MAP_NODES_PER_BLOCK = 256;

// Nodes are carved from blocks of 256, which are never given back.
struct mapping_node_block_s {
    mapping_node_block_s *next;
    mapping_node_t nodes[MAP_NODES_PER_BLOCK];
};
typedef struct mapping_node_block_s mapping_node_block_t;

constexpr uint32_t MAP_LOCKED = 0x80000000u;

struct mapping_s {
    uint32_t ref;
    int32_t extra_ref;
    mapping_node_t **table;
    uint32_t table_size; // bucket count minus one: the hash mask
    uint32_t unfilled;   // empty buckets that may still fill before growth
    uint32_t count;      // entries, with MAP_LOCKED in the top bit
};

inline uint32_t MAP_COUNT(const mapping_t *m) {
    return m->count & ~MAP_LOCKED;
}

// The smallest table and the largest a table reaches (by growing, and, here,
// also when it is created for many entries: a larger one is never needed).
constexpr uint32_t MAP_MIN_BUCKETS = 8;
constexpr uint32_t MAP_MAX_BUCKETS = 32768;

extern int num_mappings;
extern int64_t total_mapping_size; // bytes
extern int total_mapping_nodes;
extern mapping_node_block_t *mapping_node_blocks;
extern mapping_node_t *free_nodes;
extern mapping_node_t *locked_map_nodes;

// The configured "maximum mapping size", read each time.
int max_mapping_size();

mapping_t *allocate_mapping(int n);
void free_mapping(mapping_t *m);
void dealloc_mapping(mapping_t *m);
void unlock_mapping(mapping_t *m);

mapping_node_t *new_map_node();
void free_node(mapping_t *m, mapping_node_t *n);

// Hashing and key equality. svalue_to_int shares a string key in place.
int svalue_to_int(svalue_t *key);
int node_hash(const mapping_node_t *node);
int msameval(const svalue_t *a, const svalue_t *b);

svalue_t *find_in_mapping(mapping_t *m, svalue_t *key);
svalue_t *find_string_in_mapping(mapping_t *m, const char *text);
svalue_t *find_for_insert(mapping_t *m, svalue_t *key, int doTheFree);
// The same without the maximum mapping size, for a result the driver builds
// that the limit does not bound (unique_mapping); the old value is kept.
svalue_t *find_for_insert_unlimited(mapping_t *m, svalue_t *key);
void mapping_delete(mapping_t *m, svalue_t *key);
// Takes the node at *link out of the given bucket, releasing key and value.
void remove_map_node(mapping_t *m, uint32_t bucket, mapping_node_t **link);
int growMap(mapping_t *m);
mapping_t *mapTraverse(mapping_t *m, int (*func)(mapping_t *, mapping_node_t *, void *),
                       void *extra);

// Builders used by the interpreter.
// Moves the n values at sv (key, value, ...) into a new mapping. When the
// size limit stops it, the values already taken are gone from their slots
// and the rest are left in theirs for the error's unwinding to release.
mapping_t *load_mapping_from_aggregate(svalue_t *sv, int n);
mapping_t *copyMapping(mapping_t *m);
void add_to_mapping(mapping_t *m1, mapping_t *m2, int flag);
void unique_add_to_mapping(mapping_t *m1, mapping_t *m2, int flag);
void absorb_mapping(mapping_t *m1, mapping_t *m2);
mapping_t *add_mapping(mapping_t *m1, mapping_t *m2);
mapping_t *compose_mapping(mapping_t *m1, mapping_t *m2, int flag);
array_t *mapping_indices(mapping_t *m);
array_t *mapping_values(mapping_t *m);

// Builders for driver-made mappings (traces, error reports, statistics).
svalue_t *insert_in_mapping(mapping_t *m, const char *name);
void add_mapping_pair(mapping_t *m, const char *key, int32_t value);
void add_mapping_string(mapping_t *m, const char *key, const char *value);
void add_mapping_malloced_string(mapping_t *m, const char *key, char *value);
void add_mapping_object(mapping_t *m, const char *key, object_t *value);
void add_mapping_array(mapping_t *m, const char *key, array_t *value);
void add_mapping_shared_string(mapping_t *m, const char *key, char *value);
