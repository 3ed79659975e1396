// Buffers: allocation under the size limit, release, and the two copy
// routines behind read_buffer and write_buffer.
#include "values/buffer.h"

#include <cstring>

#include "base/errors.h"
#include "base/xalloc.h"
#include "values/stralloc.h"

// Stands for each buffer of size 0 that allocate_buffer hands out. Its starting count of 1 belongs
// to no caller, so balanced releases never bring it to zero.
buffer_t null_buf = {1, 0, 0};
int max_buffer_size = 0;

buffer_t *null_buffer() {
    null_buf.ref++;
    return &null_buf;
}

buffer_t *allocate_buffer(int size) {
    if (size < 0 || size > max_buffer_size) error("Illegal buffer size.\n");
    if (size == 0) return null_buffer();
    auto *b = static_cast<buffer_t *>(xcalloc(1, buffer_block_size(static_cast<size_t>(size))));
    b->ref = 1;
    b->size = static_cast<uint32_t>(size);
    return b;
}

void free_buffer(buffer_t *b) {
    // The count of null_buf drops like that of other buffers, but its static storage must never
    // reach xfree.
    if (--b->ref > 0 || b == &null_buf) return;
    xfree(b);
}

int write_buffer(buffer_t *b, int start, const char *src, int len) {
    int64_t size = b->size;
    int64_t from = start;
    // With size 10, a start of -3 becomes 7, while -11 becomes -1 and is refused below.
    if (from < 0) from += size;
    // Checked without forming start + len, which could pass the int range.
    if (from < 0 || len < 0 || from > size || len > size - from) return 0;
    if (len > 0) memcpy(b->item + from, src, static_cast<size_t>(len));
    return 1;
}

char *read_buffer(buffer_t *b, int start, int len, int *rlen) {
    if (len < 0) return nullptr;
    int64_t size = b->size;
    int64_t from = start;
    if (from < 0) from += size;
    // Stricter than write_buffer, which accepts a start equal to size when len is 0: here that
    // start gives null, so an empty buffer never yields a string.
    if (from < 0 || from >= size) return nullptr;
    int64_t want = len == 0 ? size : len;
    // With size 10, from 7 and len 5, want drops to 3.
    if (want > size - from) want = size - from;
    const unsigned char *p = b->item + from;
    const void *zero = memchr(p, 0, static_cast<size_t>(want));
    size_t n = zero ? static_cast<size_t>(static_cast<const unsigned char *>(zero) - p)
                    : static_cast<size_t>(want);
    char *s = int_new_string(n);
    memcpy(s, p, n);
    s[n] = '\0';
    *rlen = static_cast<int>(n);
    return s;
}
