// Arrays: reference-counted sequences of values, their allocation under the
// configured limit, the structural operators and the shared quicksort.
#pragma once

#include <cstdint>

#include "interpreter/svalue.h"

struct array_s {
    uint32_t ref;
    int32_t extra_ref;
    uint32_t size; // at most 65535, the limit of the saved and script-visible forms
    svalue_t item[];
};

// Bytes of an array block holding n items.
constexpr size_t array_block_size(size_t n) {
    return sizeof(array_t) + n * sizeof(svalue_t);
}

constexpr int MAX_ARRAY_SIZE_LIMIT = 65535;

extern array_t the_null_array;
extern int num_arrays;
extern int total_array_size;
extern int max_array_size;

array_t *allocate_empty_array(int n);
array_t *int_allocate_empty_array(int n);
array_t *allocate_array(int n);
array_t *int_allocate_array(int n);
array_t *allocate_array2(int n, svalue_t *v);
void free_array(array_t *a);
void dealloc_array(array_t *a);
