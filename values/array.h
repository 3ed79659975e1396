// Arrays: reference-counted sequences of values, their allocation under the
// configured limit, the structural operators and the shared quicksort.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "values/svalue.h"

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
extern int64_t total_array_size; // bytes: can pass 2^31 with real memory behind it
extern int max_array_size;

// The largest array a script may make: the configured maximum, never above
// what the saved and script-visible forms can hold.
inline int array_size_limit() {
    return max_array_size < MAX_ARRAY_SIZE_LIMIT ? max_array_size : MAX_ARRAY_SIZE_LIMIT;
}

array_t *allocate_empty_array(int n);
array_t *int_allocate_empty_array(int n);
array_t *allocate_array(int n);
array_t *int_allocate_array(int n);
array_t *allocate_array2(int n, svalue_t *v);
void free_array(array_t *a);
void free_empty_array(array_t *a);
void dealloc_array(array_t *a);
void dealloc_empty_array(array_t *a);
array_t *resize_array(array_t *a, int n);
// Turns a raw block from xalloc whose first n items are filled into an
// array of n items with one reference. More than 65535 items is "Illegal
// array size.", the items and the block released first.
array_t *fix_array(array_t *block, int n);
array_t *copy_array(array_t *a);
// Turns the caller's reference to v into an array the caller may change in
// place: v itself when that reference is the only one (or v is empty and
// shared: the_null_array), else a copy, v losing the reference.
array_t *own_array(array_t *v);

// The structural operators; each consumes its operands (takes over the
// caller's references) and returns an array the caller owns.
array_t *slice_array(array_t *a, int from, int to);
array_t *add_array(array_t *a, array_t *b);
array_t *subtract_array(array_t *a, array_t *b);
array_t *intersect_array(array_t *a, array_t *b);
array_t *union_array(array_t *a, array_t *b);

// The value word that orders and hashes values: the sign-extended number,
// the bit pattern of a float, or the address of a block. Never the raw union.
inline int64_t value_word(const svalue_t *v) {
    switch (v->type) {
    case T_NUMBER:
        return v->u.number;
    case T_REAL:
        return std::bit_cast<int32_t>(v->u.real);
    case T_STRING:
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(v->u.string));
    default:
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(v->u.refed));
    }
}

// Value order for the set operations: by value word, then by type code.
int alist_cmp(svalue_t *x, svalue_t *y);
// The items of a in ascending value order in a new plain block of a's size
// (null for an empty a). When a's count is at most 1 the items are moved out
// and a must be released with free_empty_array; otherwise a keeps them.
svalue_t *alist_sort(array_t *a);

array_t *explode_string(const char *str, int slen, const char *del, int dlen);
char *implode_string(array_t *a, const char *del, int dlen);
// Left fold of a through f into dest. The stack is left as found: with
// first_on_stack the start value stays on the stack top for the caller.
void implode_array(funptr_t *f, array_t *a, svalue_t *dest, int first_on_stack);

// Sorts in place with the order of comparisons fixed by the algorithm, so
// that comparators with side effects (script callbacks) see a defined
// sequence. Never recurses deeply. Elements move only by exchanges, so an
// error raised by compar leaves a permutation of the input.
void quickSort(void *base, int nmemb, int size, int (*compar)(void *, void *));
// Sorts in place in O(n log n) for every input; the order of comparisons is
// unspecified, so it is for comparators without side effects. Exchanges only.
void sort_elements(void *base, int nmemb, int size, int (*compar)(void *, void *));
