// Buffers: fixed-size reference-counted byte strings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "values/svalue.h"

struct buffer_s {
    uint32_t ref;
    uint32_t size;
    uint32_t extra_ref;
    unsigned char item[];
};

constexpr size_t buffer_block_size(size_t n) {
    return offsetof(buffer_t, item) + n + 1;
}

extern buffer_t null_buf;
extern int max_buffer_size;

buffer_t *null_buffer();
buffer_t *allocate_buffer(int size);
void free_buffer(buffer_t *b);
// Copies len bytes of src into b at start (negative: from the end); 0 and
// nothing written when the bytes would not lie inside b, else 1.
int write_buffer(buffer_t *b, int start, const char *src, int len);
// A new private string of the bytes of b from start, up to the first zero
// byte, the end, or len bytes (0: all); its length in *rlen. Null when the
// request lies outside b.
char *read_buffer(buffer_t *b, int start, int len, int *rlen);
