// The scratch pad: a fast allocator for the strings that tokens carry into
// the grammar, freed in one go at the end of every compile.
#pragma once

#include <cstddef>

constexpr int SCRATCHPAD_SIZE = 4096;

// Header of a scratch string that lives on the heap; the text follows
// directly after block[1], so the byte two before it is the tag 0xBB.
struct sp_block_t {
    sp_block_t *next;
    sp_block_t *prev;
    unsigned char block[2];
};

constexpr unsigned char SCRATCH_MAGIC = 0xBB;

extern unsigned char scratchblock[SCRATCHPAD_SIZE];
extern unsigned char *scr_last;    // start of the newest block string
extern unsigned char *scr_tail;    // its length byte
extern unsigned char *scratch_end; // end of the block
extern sp_block_t *scratch_head;   // heap strings

char *scratch_alloc(size_t n);
char *scratch_large_alloc(size_t n);
char *scratch_copy(const char *s);
char *scratch_copy_string(const char *p);
char *scratch_realloc(char *p, size_t n);
char *scratch_join(char *s1, char *s2);
void scratch_free(char *p);
void scratch_destroy();
