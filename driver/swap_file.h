// The swap file: blocks of a native 4-byte length and that many bytes of
// data, addressed by the offset of their length word, with a free list of
// the room that freed blocks left behind.
#pragma once

#include <cstdint>
#include <sys/types.h>

// A free stretch of the file; length counts the length word too.
struct sw_block_t {
    int32_t start;
    int32_t length;
    sw_block_t *next;
};

// Ordered by start, no two records touching (neighbours are merged).
extern sw_block_t *swap_free;
// Just past the last block in use: new blocks are appended here.
extern int32_t last_data;

// 1 when the swap file is open, making it on first use; 0 (reported once)
// when it cannot be made.
int assert_swap_file();

// Where size bytes (the length word included) go: the first free record
// that is large enough, else the end of the used part.
int32_t alloc_swap(int32_t size);
// Frees the block of length data bytes at start.
void free_swap(int32_t start, int32_t length);

// Seeks, repeating when a signal interrupts; any other failure is fatal.
void swap_seek(off_t offset, int whence);

// Writes size bytes of block to a new block when *locp is -1 (setting
// *locp), and counts them as swapped out; with *locp set already the block
// there is taken as holding them. 0 when nothing could be written (the
// failure is reported; *locp stays -1).
int swap_out(const void *block, int32_t size, int32_t *locp);
// Writes size bytes of block over the data of the block at loc, which must
// be that size; counts them as swapped out. 0 when the write failed.
int swap_rewrite(const void *block, int32_t size, int32_t loc);
// Reads the block at loc into a new allocation (*blockp, the caller frees
// it) and returns its size; 0 for loc -1. Read failures are fatal.
int32_t swap_in(char **blockp, int32_t loc);

// Bytes of data swapped out (without the length words), and what of them
// are line-number tables.
extern uint64_t total_bytes_swapped;
extern uint64_t line_num_bytes_swapped;

// Free bytes inside the file and after its last block, and in how many
// pieces (the tail counts as one); false when there is no swap file.
bool swap_file_free_space(uint64_t *bytes, int *chunks);

// Closes the swap file and forgets its blocks (shutdown).
void close_swap_file();
