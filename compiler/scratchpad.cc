// The scratch pad. Short strings are stacked in one 4096-byte block, each
// followed by a length byte so the string before any position can be found
// again; the others go to the heap behind an sp_block_t header. The byte two
// before a scratch string tells the kinds apart: 0 in the block, 0xBB on the
// heap.
#include "compiler/scratchpad.h"

#include <cstring>
#include <string>

#include "compiler/compile_errors.h"
#include "base/errors.h"
#include "base/xalloc.h"

// Hands out strings from a small stack-like block and falls back to a linked list of heap blocks
// when a string is empty, longer than 254 characters or finds no room. The tag byte before each
// text lets freeing, resizing and joining work from the bare pointer. Popping the newest block
// string is cheap, while an older one is only marked by zeroing its first byte and is reclaimed
// once everything above it has gone. scratch_destroy empties both stores at once, after which no
// earlier pointer may be used.
unsigned char scratchblock[SCRATCHPAD_SIZE];
unsigned char *scr_last = scratchblock + 2;
unsigned char *scr_tail = scratchblock + 2;
unsigned char *scratch_end = scratchblock + SCRATCHPAD_SIZE;
sp_block_t *scratch_head;

namespace {

// Both pointers rest here while the block is empty. The first string then starts at index 3 and
// its tag is scratchblock[1], which stays 0.
unsigned char *const block_base = scratchblock + 2;

// Header and text of a heap string, from the header layout rather than from
// assumed pointer sizes.
constexpr size_t HEAP_TEXT_OFFSET = offsetof(sp_block_t, block) + 2;

inline sp_block_t *heap_header(char *p) {
    return reinterpret_cast<sp_block_t *>(p - HEAP_TEXT_OFFSET);
}
inline char *heap_text(sp_block_t *h) {
    return reinterpret_cast<char *>(h) + HEAP_TEXT_OFFSET;
}
inline unsigned char tag_of(const char *p) {
    return reinterpret_cast<const unsigned char *>(p)[-2];
}

// A block string of n bytes (its terminating zero included), or null when it
// does not fit. Empty strings never go into the block: a string whose first
// byte is 0 counts as freed there.
char *block_alloc(size_t n) {
    // The length includes the terminator and must fit in one byte, so 254 characters is the
    // longest text.
    if (n < 2 || n > 255) return nullptr;
    unsigned char *start = scr_tail + 1;
    // The string starts right after the previous length byte, so the byte two before it is the
    // previous terminator, a 0 that serves as the tag.
    if (start + n >= scratch_end) return nullptr;
    start[n] = static_cast<unsigned char>(n);
    start[n - 1] = 0;
    scr_last = start;
    scr_tail = start + n;
    return reinterpret_cast<char *>(start);
}

// Releases the newest block string and the freed strings directly before it.
void release_newest() {
    // With "ab" at 3 (length byte at 6) already freed and "c" at 7 being released, the tail falls
    // to 6, finds a zero at 6 - 3 = 3, and drops on to 2, the empty state.
    scr_tail = scr_last - 1;
    while (scr_tail > block_base) {
        unsigned char *s = scr_tail - *scr_tail;
        if (*s) break;
        scr_tail = s - 1;
    }
    scr_last = scr_tail > block_base ? scr_tail - *scr_tail : block_base;
}

void unlink_heap(sp_block_t *h) {
    if (h->prev)
        h->prev->next = h->next;
    else
        scratch_head = h->next;
    if (h->next) h->next->prev = h->prev;
}

char *alloc_any(size_t n) {
    if (char *p = block_alloc(n)) return p;
    return scratch_large_alloc(n);
}

} // namespace

// Puts the new block at the head of the list. A request for 0 bytes still gets one, so the text is
// a valid empty string from the start.
char *scratch_large_alloc(size_t n) {
    auto *h = static_cast<sp_block_t *>(xalloc(HEAP_TEXT_OFFSET + (n ? n : 1)));
    h->block[0] = SCRATCH_MAGIC;
    h->block[1] = 0;
    h->prev = nullptr;
    h->next = scratch_head;
    if (scratch_head) scratch_head->prev = h;
    scratch_head = h;
    char *text = heap_text(h);
    text[0] = 0;
    return text;
}

char *scratch_alloc(size_t n) {
    return alloc_any(n);
}

char *scratch_copy(const char *s) {
    size_t n = strlen(s) + 1;
    char *p = alloc_any(n);
    memcpy(p, s, n);
    return p;
}

// An older block string keeps its space after this call, because strings above it are found by
// walking length bytes.
void scratch_free(char *p) {
    unsigned char tag = tag_of(p);
    if (tag == SCRATCH_MAGIC) {
        sp_block_t *h = heap_header(p);
        unlink_heap(h);
        xfree(h);
        return;
    }
    if (tag != 0) fatal("scratch_free called on non-scratchpad string.\n");
    auto *u = reinterpret_cast<unsigned char *>(p);
    if (u == scr_last)
        release_newest();
    else
        *u = 0;
}

char *scratch_realloc(char *p, size_t n) {
    unsigned char tag = tag_of(p);
    if (tag == SCRATCH_MAGIC) {
        sp_block_t *h = heap_header(p);
        // The block may move, so both neighbours, or the list head, must be pointed at the new
        // address.
        auto *nh = static_cast<sp_block_t *>(xrealloc(h, HEAP_TEXT_OFFSET + (n ? n : 1)));
        if (nh->prev)
            nh->prev->next = nh;
        else
            scratch_head = nh;
        if (nh->next) nh->next->prev = nh;
        return heap_text(nh);
    }
    if (tag != 0) fatal("scratch_realloc on non-scratchpad string.\n");
    auto *u = reinterpret_cast<unsigned char *>(p);
    if (u == scr_last) {
        // The newest string has nothing above it, so it grows or shrinks in place by moving its
        // length byte.
        if (n >= 2 && n <= 255 && u + n < scratch_end) {
            u[n] = static_cast<unsigned char>(n);
            u[n - 1] = 0;
            scr_tail = u + n;
            return p;
        }
        size_t old = *scr_tail;
        char *np = scratch_large_alloc(n);
        memcpy(np, p, old < n ? old : n);
        if (n) np[n - 1] = 0;
        release_newest();
        return np;
    }
    // Only the newest string's length byte is directly reachable through scr_tail, so the size of
    // an older one comes from its text.
    size_t old = strlen(p) + 1;
    char *np = alloc_any(n);
    memcpy(np, p, old < n ? old : n);
    if (n) np[n - 1] = 0;
    *u = 0;
    return np;
}

// Consumes both arguments and returns the joined text. Two block strings must be the two newest,
// s1 directly below s2; if either is on the heap, the order is free.
char *scratch_join(char *s1, char *s2) {
    unsigned char t1 = tag_of(s1), t2 = tag_of(s2);
    if (t1 != 0 && t1 != SCRATCH_MAGIC)
        fatal("argument 1 to scratch_join was not a scratchpad string.\n");
    if (t2 != 0 && t2 != SCRATCH_MAGIC)
        fatal("argument 2 to scratch_join was not a scratchpad string.\n");
    size_t l1 = strlen(s1), l2 = strlen(s2);
    if (t1 == SCRATCH_MAGIC || t2 == SCRATCH_MAGIC) {
        char *r = scratch_realloc(s1, l1 + l2 + 1);
        memcpy(r + l1, s2, l2 + 1);
        scratch_free(s2);
        return r;
    }
    auto *u1 = reinterpret_cast<unsigned char *>(s1);
    auto *u2 = reinterpret_cast<unsigned char *>(s2);
    if (u2 != scr_last) fatal("Argument 2 to scratch_join was not the last allocated string.\n");
    unsigned char *len_byte = u2 - 1;
    if (len_byte <= block_base || u1 != len_byte - *len_byte)
        fatal("Argument 1 to scratch_join was not the second to last allocated string.\n");
    size_t n = l1 + l2 + 1;
    if (n < 256) {
        // The ranges can overlap, since s2 slides down over s1's terminator and length byte. "ab"
        // and "cd" become one string with length byte 5.
        memmove(u1 + l1, u2, l2 + 1);
        u1[n] = static_cast<unsigned char>(n);
        scr_tail = u1 + n;
        scr_last = u1;
        return s1;
    }
    char *r = scratch_large_alloc(n);
    memcpy(r, s1, l1);
    memcpy(r + l1, s2, l2 + 1);
    // s2 goes first so that s1 is the newest when its turn comes and both are popped.
    scratch_free(s2);
    scratch_free(s1);
    return r;
}

// Decodes a string literal up to its closing quote or the end of the text; the opening quote is
// optional. A lone backslash at the end is dropped.
char *scratch_copy_string(const char *p) {
    std::string text;
    if (*p == '"') p++;
    while (*p && *p != '"') {
        char c = *p++;
        if (c == '\\') {
            c = *p;
            if (!c) break;
            p++;
            switch (c) {
            case '"':
            case '\\':
                break;
            case 'b':
                c = '\b';
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            default:
                // Only warns: the character after the backslash is kept and the backslash is lost.
                yywarn("Unknown \\x char.");
                break;
            }
        }
        text += c;
    }
    size_t n = text.size() + 1;
    char *res = n <= 255 ? block_alloc(n) : nullptr;
    if (!res) res = scratch_large_alloc(n);
    memcpy(res, text.c_str(), n);
    return res;
}

void scratch_destroy() {
    while (scratch_head) {
        sp_block_t *next = scratch_head->next;
        xfree(scratch_head);
        scratch_head = next;
    }
    // The bytes of the block need no clearing, since each allocation writes its own terminator and
    // length.
    scr_last = scr_tail = block_base;
}
