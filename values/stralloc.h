// Counted strings: private malloced strings and the shared-string table,
// where equal texts are stored once and compared by address.
#pragma once

#include <cstddef>
#include <malloc.h>
#include <cstdint>

struct outbuffer_t;
struct svalue_s;

struct block_t;

// Header immediately before the text of a malloced counted string. Sizes and
// counts are 32-bit; a count of 0 means permanent (never lowered or freed),
// and a count that would pass the maximum becomes permanent instead.
// A string used as a mapping key keeps a link to the shared string of its
// text (its twin), so that looking it up again needs no table search. The
// link is cleared when either string dies and before the text changes.
struct malloc_block_t {
    block_t *twin;
    uint32_t size; // exact text length
    uint32_t ref;
};

// Header of a shared string: the malloced string whose link names this entry
// (at most one), the chain link, the link that points at this entry (its
// bucket's head or the next field of the entry before it, so that an entry
// leaves its chain without a search), then the same two fields, so that both
// kinds keep size and count at the same place before the text.
struct block_t {
    malloc_block_t *twin;
    block_t *next;
    block_t **link;
    uint32_t size;
    uint32_t refs;
};

// Header bytes the statistics count per string: the size and count fields,
// and the chain link of a shared one. The twin and back links are left out,
// so that the totals scripts see do not depend on them.
constexpr int MSTR_COUNTED_HEADER = 8;
constexpr int SHSTR_COUNTED_HEADER = 16;

inline malloc_block_t *MSTR_BLOCK(const char *s) {
    return reinterpret_cast<malloc_block_t *>(const_cast<char *>(s)) - 1;
}
inline block_t *SHSTR_BLOCK(const char *s) {
    return reinterpret_cast<block_t *>(const_cast<char *>(s)) - 1;
}
inline uint32_t COUNTED_STRLEN(const char *s) {
    return MSTR_BLOCK(s)->size;
}
inline uint32_t &COUNTED_REF(const char *s) {
    return MSTR_BLOCK(s)->ref;
}

// Statistics reported by the status efuns. Every holder of a counted string,
// permanent ones included, counts one reference and size+1 bytes.
// Counts are 32-bit and wrap; byte totals are 64-bit (every holder of a
// string counts its length, so they pass 2^31 without the memory for it).
extern int32_t allocd_strings;
extern int64_t allocd_bytes;
extern int32_t num_distinct_strings;
extern int64_t bytes_distinct_strings;
extern int64_t overhead_bytes;
extern int32_t search_len, num_str_searches;

constexpr int LARGEST_PRINTABLE_STRING = 8192;

// Pearson-style hash of at most the first maxn characters of s.
uint32_t whashstr(const char *s, int maxn);

// Sizes the shared-string table from the configuration; entries made before
// (the table starts with one chain) move into the new table.
void init_strings();
char *findstring(const char *s);
char *make_shared_string(const char *str);
char *make_shared_string_len(const char *str, size_t len);
char *ref_string(const char *str);
// The shared string of the text of the malloced string str, with one new
// reference. str is linked to it unless str has one holder (the caller's,
// which is then usually released).
char *share_malloced_string(const char *str);
// The shared string of the text of the malloced string str, or null; adds no
// reference (as findstring). A string found is linked to str.
char *find_shared_twin(const char *str);
// Ends the link of a malloced string to its twin: its text is about to change
// (or its block to move).
void drop_twin(malloc_block_t *mb);
inline void forget_twin(malloc_block_t *mb) {
    if (mb->twin) drop_twin(mb);
}
void free_string(const char *str);
void deallocate_string(const char *str);
int64_t add_string_status(outbuffer_t *out, int verbose);

// A new malloced counted string of size characters (text not filled in;
// the byte after it is NUL), with one reference.
char *int_new_string(size_t size);
// Resizes a malloced string to len characters (the text up to the old
// length is kept; the caller writes the rest and the NUL): in place while its
// block has room and is not more than twice too large, else moved.
char *move_string(char *str, size_t len);
inline char *extend_string(char *str, size_t len) {
    malloc_block_t *mb = MSTR_BLOCK(str);
    forget_twin(mb); // the text changes
    size_t need = sizeof(malloc_block_t) + len + 1;
    size_t room = malloc_usable_size(mb);
    if (len >= UINT32_MAX || need > room || need < room / 2) return move_string(str, len);
    int64_t delta = static_cast<int64_t>(len) - mb->size;
    mb->size = static_cast<uint32_t>(len);
    allocd_bytes += delta;
    bytes_distinct_strings += delta;
    return str;
}
char *int_string_copy(const char *str);
char *int_string_unlink(const char *str);
char *int_alloc_cstring(const char *str);
void free_malloc_string(const char *str); // drops one reference of a malloced string
// Frees a malloced string that must have exactly one holder.
void FREE_MSTR(const char *str);
// Raises the error whose message is the malloced string str (exactly one
// holder), which is freed first.
[[noreturn]] void error_needs_free(char *str);

// A new holder of a counted string (either kind): raises its count unless it
// is permanent, and counts the reference in the statistics.
void add_string_holder(const char *str);
// A holder of a counted string of the given subtype lets go of it; the text is
// freed with its last holder. Constant strings are ignored.
void release_string(const char *str, int subtype);

void free_string_svalue(svalue_s *v);
void unlink_string_svalue(svalue_s *s);
// Length of a string value of any kind.
size_t SVALUE_STRLEN(const svalue_s *s);

// Bounded copies: never write at or beyond limit; return the terminating NUL.
char *strput(char *x, char *limit, const char *y);
char *strput_int(char *x, char *limit, int num);
void check_legal_string(const char *s);
