// Mappings: reference-counted chained hash tables from any value to any value.
#pragma once

#include <cstdint>

#include "interpreter/svalue.h"

struct mapping_node_s {
    mapping_node_s *next;
    svalue_t values[2]; // key, value
};
typedef struct mapping_node_s mapping_node_t;

constexpr uint32_t MAP_LOCKED = 0x80000000u;

struct mapping_s {
    uint32_t ref;
    int32_t extra_ref;
    mapping_node_t **table;
    uint32_t table_size; // bucket count minus one: the hash mask
    uint32_t unfilled;   // empty buckets that may still fill before growth
    uint32_t count;      // entries, with MAP_LOCKED in the top bit
};

inline uint32_t MAP_COUNT(const mapping_t *m) { return m->count & ~MAP_LOCKED; }

extern int num_mappings;
extern int total_mapping_size;
extern int total_mapping_nodes;

mapping_t *allocate_mapping(int n);
void free_mapping(mapping_t *m);
void dealloc_mapping(mapping_t *m);
void unlock_mapping(mapping_t *m);
