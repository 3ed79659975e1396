// Counted strings: private malloced strings, the shared-string table with its
// hash and move-to-front chains, string values, bounded copies, statistics.
#include "values/stralloc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <string_view>

#include "base/block_pool.h"
#include "base/config.h"
#include "base/errors.h"
#include "base/upcalls.h"
#include "base/xalloc.h"
#include "values/outbuffer.h"
#include "values/svalue.h"

static_assert(sizeof(malloc_block_t) == 16);
static_assert(sizeof(block_t) - offsetof(block_t, size) ==
                  sizeof(malloc_block_t) - offsetof(malloc_block_t, size),
              "both headers keep size and count directly before the text");
// free_string reads a shared header's back link where a malloced header keeps
// its twin, so that a malloced string passed by mistake is read only inside
// its own header (and its twin's) before it is refused.
static_assert(sizeof(block_t) - offsetof(block_t, link) ==
                  sizeof(malloc_block_t) - offsetof(malloc_block_t, twin),
              "the back link sits where a malloced header keeps its twin");

int32_t allocd_strings;
int64_t allocd_bytes;
int32_t num_distinct_strings;
int64_t bytes_distinct_strings;
int64_t overhead_bytes;
int32_t search_len, num_str_searches;

namespace {

// ==== Statistics ====

// Counts are signed 32-bit for the status reports and wrap rather than
// overflow; byte totals are 64-bit.
inline void stat_add(int32_t &stat, int64_t delta) {
    stat = static_cast<int32_t>(static_cast<uint32_t>(stat) + static_cast<uint32_t>(delta));
}
inline void stat_add(int64_t &stat, int64_t delta) {
    stat += delta;
}

void count_holder(uint32_t size, int sign) {
    stat_add(allocd_strings, sign);
    stat_add(allocd_bytes, sign * (int64_t(size) + 1));
}

void count_block(uint32_t size, size_t header, int sign) {
    stat_add(num_distinct_strings, sign);
    stat_add(bytes_distinct_strings, sign * (int64_t(size) + 1));
    stat_add(overhead_bytes, sign * int64_t(header));
}

// A count of 0 is permanent. Raising the largest count wraps it to 0, which
// is exactly the permanent state: the string is never freed afterwards.
inline void ref_up(uint32_t &ref) {
    if (ref) ++ref;
}

// Texts are cut to the configured maximum string length when shared or copied.
std::string_view cut_to_limit(std::string_view text) {
    if (max_string_length > 0 && text.size() > size_t(max_string_length))
        text = text.substr(0, size_t(max_string_length));
    return text;
}

// ==== Hash ====

// Pearson's permutation of 0..255.
// clang-format off
constexpr uint8_t T[256] = {
    1,   87,  49,  12,  176, 178, 102, 166, 121, 193, 6,   84,  249, 230, 44,  163,
    14,  197, 213, 181, 161, 85,  218, 80,  64,  239, 24,  226, 236, 142, 38,  200,
    110, 177, 104, 103, 141, 253, 255, 50,  77,  101, 81,  18,  45,  96,  31,  222,
    25,  107, 190, 70,  86,  237, 240, 34,  72,  242, 20,  214, 244, 227, 149, 235,
    97,  234, 57,  22,  60,  250, 82,  175, 208, 5,   127, 199, 111, 62,  135, 248,
    174, 169, 211, 58,  66,  154, 106, 195, 245, 171, 17,  187, 182, 179, 0,   243,
    132, 56,  148, 75,  128, 133, 158, 100, 130, 126, 91,  13,  153, 246, 216, 219,
    119, 68,  223, 78,  83,  88,  201, 99,  122, 11,  92,  32,  136, 114, 52,  10,
    138, 30,  48,  183, 156, 35,  61,  26,  143, 74,  251, 94,  129, 162, 63,  152,
    170, 7,   115, 167, 241, 206, 3,   150, 55,  59,  151, 220, 90,  53,  23,  131,
    125, 173, 15,  238, 79,  95,  89,  16,  105, 137, 225, 224, 217, 160, 37,  123,
    118, 73,  2,   157, 46,  116, 9,   145, 134, 228, 207, 212, 202, 215, 69,  229,
    27,  188, 67,  124, 168, 252, 42,  4,   29,  108, 21,  247, 19,  205, 39,  203,
    233, 40,  186, 147, 198, 192, 155, 33,  164, 191, 98,  204, 165, 180, 117, 76,
    140, 36,  210, 172, 41,  54,  159, 8,   185, 232, 113, 196, 231, 47,  146, 120,
    51,  65,  28,  144, 254, 221, 93,  189, 194, 139, 112, 43,  71,  109, 184, 209,
};
// clang-format on

// The hash over at most maxn characters of text, stopping at a NUL as well,
// so that a counted text and the same C text hash alike.
uint32_t hash_text(std::string_view text, int maxn) {
    if (text.empty() || text[0] == '\0') return 0;
    unsigned c = static_cast<unsigned char>(text[0]);
    unsigned hi = T[c], lo = (c + 1) & 0xff;
    size_t n = maxn > 0 ? std::min(text.size(), size_t(maxn)) : 1;
    for (size_t i = 1; i < n && text[i]; i++) {
        c = static_cast<unsigned char>(text[i]);
        hi = T[hi ^ c];
        lo = T[lo ^ c];
    }
    return (hi << 8) | lo;
}

// ==== The shared-string table ====

// Until init_strings sizes it, the table is one chain, so that strings made
// during start-up (and in tests) need no special case.
block_t *initial_bucket[1];
block_t **base_table = initial_bucket;
uint32_t htable_size = 1;
uint32_t htable_size_minus_one = 0;

// The table's bucket hash: a polynomial over the whole text, stopping at a
// NUL so that a counted text and the same C text hash alike. The large odd
// multiplier spreads even short texts over all 32 bits, while texts that
// differ only in their last character (names made in sequence: "k12345",
// "k12346", clone names) land in neighbouring buckets, so that looking them
// up in sequence touches few cache lines.
constexpr uint32_t HASH_MULTIPLIER = 0x9E3779B1u;

// Bucket index of a hash: the bits above the mask are folded into it, since a
// polynomial's low bits depend only on the low bits of the characters.
uint32_t fold_shift1 = 31, fold_shift2 = 31;

inline uint32_t bucket_index(uint32_t h) {
    return (h ^ (h >> fold_shift1) ^ (h >> fold_shift2)) & htable_size_minus_one;
}

inline char *text_of(block_t *b) {
    return reinterpret_cast<char *>(b + 1);
}
inline uint32_t table_hash(std::string_view text) {
    uint32_t h = 0;
    for (char ch : text) {
        if (!ch) break;
        h = h * HASH_MULTIPLIER + static_cast<unsigned char>(ch);
    }
    return h;
}
// The hash and length of a C text in one pass.
inline uint32_t c_text_hash(const char *s, size_t *len) {
    uint32_t h = 0;
    const char *p = s;
    for (; *p; p++)
        h = h * HASH_MULTIPLIER + static_cast<unsigned char>(*p);
    *len = size_t(p - s);
    return h;
}
inline block_t **bucket_of(std::string_view text) {
    return &base_table[bucket_index(table_hash(text))];
}

// Takes an entry out of its chain, and puts one at the head of a chain.
inline void unchain(block_t *b) {
    *b->link = b->next;
    if (b->next) b->next->link = b->link;
}
inline void push_on_chain(block_t *b, block_t **head) {
    b->next = *head;
    if (b->next) b->next->link = &b->next;
    *head = b;
    b->link = head;
}

inline size_t shared_block_bytes(size_t len) {
    return sizeof(block_t) + len + 1;
}

// Finds the entry for a text; a match behind the head moves to the front.
block_t *sfindblock(std::string_view key, block_t **head) {
    stat_add(num_str_searches, 1);
    for (block_t **link = head; *link; link = &(*link)->next) {
        block_t *b = *link;
        stat_add(search_len, 1);
        if (b->size == key.size() && (key.empty() || text_of(b)[0] == key[0]) &&
            memcmp(text_of(b), key.data(), key.size()) == 0) {
            if (link != head) {
                unchain(b);
                push_on_chain(b, head);
            }
            return b;
        }
    }
    return nullptr;
}

// The link that points at the entry whose text is str, or null when str is
// not the table's entry (address comparison: an equal text elsewhere fails).
block_t **find_link_of(const char *str) {
    block_t *want = SHSTR_BLOCK(str);
    size_t len;
    for (block_t **link = &base_table[bucket_index(c_text_hash(str, &len))]; *link;
         link = &(*link)->next)
        if (*link == want) return link;
    return nullptr;
}

block_t *alloc_new_string(std::string_view key, block_t **head) {
    auto *b = static_cast<block_t *>(pool_alloc(shared_block_bytes(key.size())));
    memcpy(text_of(b), key.data(), key.size());
    text_of(b)[key.size()] = '\0';
    b->size = static_cast<uint32_t>(key.size());
    b->refs = 1;
    b->twin = nullptr;
    push_on_chain(b, head);
    count_block(b->size, SHSTR_COUNTED_HEADER, 1);
    return b;
}

void unlink_and_free(block_t *b) {
    unchain(b);
    if (b->twin) b->twin->twin = nullptr;
    count_block(b->size, SHSTR_COUNTED_HEADER, -1);
    pool_free(b, shared_block_bytes(b->size));
}

void free_malloc_block(const char *str) {
    malloc_block_t *mb = MSTR_BLOCK(str);
    forget_twin(mb);
    count_block(mb->size, MSTR_COUNTED_HEADER, -1);
    xfree(mb);
}

// A malloced counted copy of exactly this text.
char *new_string_of(std::string_view text) {
    char *p = int_new_string(text.size());
    memcpy(p, text.data(), text.size());
    return p;
}

} // namespace

uint32_t whashstr(const char *s, int maxn) {
    return hash_text(std::string_view(s, strnlen(s, maxn > 0 ? size_t(maxn) : 1)), maxn);
}

void init_strings() {
    int32_t want = CONFIG_INT(CFG_HASH_TABLE_SIZE);
    uint32_t size = 1;
    while (int64_t(size) < want && size < (1u << 30))
        size <<= 1;

    auto **table = static_cast<block_t **>(xcalloc(size, sizeof(block_t *)));
    block_t **old = base_table;
    uint32_t old_size = htable_size;
    base_table = table;
    htable_size = size;
    htable_size_minus_one = size - 1;
    uint32_t bits = static_cast<uint32_t>(__builtin_ctz(size));
    fold_shift1 = bits ? bits : 31;
    fold_shift2 = std::min(2 * fold_shift1, 31u);
    for (uint32_t i = 0; i < old_size; i++) {
        for (block_t *b = old[i], *next; b; b = next) {
            next = b->next;
            push_on_chain(b, bucket_of(std::string_view(text_of(b), b->size)));
        }
    }
    if (old != initial_bucket) xfree(old);
    stat_add(overhead_bytes, (int64_t(size) - old_size) * int64_t(sizeof(block_t *)));
}

namespace {

// The text of a C string cut to the limit, and its bucket, in one pass over
// the text (a second one only for a text beyond the limit).
std::string_view c_text_key(const char *s, block_t ***head) {
    size_t len;
    uint32_t h = c_text_hash(s, &len);
    std::string_view key = cut_to_limit(std::string_view(s, len));
    if (key.size() != len) h = table_hash(key);
    *head = &base_table[bucket_index(h)];
    return key;
}

char *share_key(std::string_view key, block_t **head) {
    block_t *b = sfindblock(key, head);
    if (b)
        ref_up(b->refs);
    else
        b = alloc_new_string(key, head);
    count_holder(b->size, 1);
    return text_of(b);
}

} // namespace

char *findstring(const char *s) {
    block_t **head;
    std::string_view key = c_text_key(s, &head);
    block_t *b = sfindblock(key, head);
    return b ? text_of(b) : nullptr;
}

char *make_shared_string(const char *str) {
    block_t **head;
    std::string_view key = c_text_key(str, &head);
    return share_key(key, head);
}

char *make_shared_string_len(const char *str, size_t len) {
    std::string_view key = cut_to_limit(std::string_view(str, len));
    return share_key(key, bucket_of(key));
}

namespace {

// Links the malloced string mb and the shared entry b of its text, ending any
// link either had.
void link_twins(malloc_block_t *mb, block_t *b) {
    if (b->twin == mb) return;
    if (b->twin) b->twin->twin = nullptr;
    if (mb->twin) mb->twin->twin = nullptr;
    b->twin = mb;
    mb->twin = b;
}

// One more holder of entry b; its text.
char *new_holder(block_t *b) {
    ref_up(b->refs);
    count_holder(b->size, 1);
    return text_of(b);
}

} // namespace

char *share_malloced_string(const char *str) {
    malloc_block_t *mb = MSTR_BLOCK(str);
    if (block_t *b = mb->twin) return new_holder(b);
    char *s = make_shared_string(str);
    if (mb->ref != 1) link_twins(mb, SHSTR_BLOCK(s));
    return s;
}

char *find_shared_twin(const char *str) {
    malloc_block_t *mb = MSTR_BLOCK(str);
    if (mb->twin) return text_of(mb->twin);
    char *s = findstring(str);
    if (s) link_twins(mb, SHSTR_BLOCK(s));
    return s;
}

void drop_twin(malloc_block_t *mb) {
    mb->twin->twin = nullptr;
    mb->twin = nullptr;
}

char *ref_string(const char *str) {
    block_t **link = find_link_of(str);
    if (!link) fatal("stralloc: called ref_string on non-shared string: %s.\n", str);
    return new_holder(*link);
}

namespace {

// The entry whose text is str, found through its back link (an entry is the
// one its link points at), or by a search of its chain when that check fails;
// null when str is not the table's entry.
block_t *entry_of(const char *str) {
    block_t *b = SHSTR_BLOCK(str);
    if (b->link && *b->link == b) return b;
    block_t **link = find_link_of(str);
    return link ? *link : nullptr;
}

} // namespace

void free_string(const char *str) {
    block_t *b = entry_of(str);
    if (!b) fatal("stralloc: free_string called on non-shared string: %s.\n", str);
    count_holder(b->size, -1);
    if (b->refs == 0) return; // permanent
    if (--b->refs == 0) unlink_and_free(b);
}

void deallocate_string(const char *str) {
    block_t *b = entry_of(str);
    if (!b) fatal("stralloc: deallocate_string called on non-shared string: %s.\n", str);
    unlink_and_free(b);
}

// ==== Malloced strings ====

char *int_new_string(size_t size) {
    if (size >= UINT32_MAX) fatal("int_new_string: string of %zu characters is too long.\n", size);
    auto *mb = static_cast<malloc_block_t *>(xalloc(sizeof(malloc_block_t) + size + 1));
    mb->twin = nullptr;
    mb->size = static_cast<uint32_t>(size);
    mb->ref = 1;
    count_block(mb->size, MSTR_COUNTED_HEADER, 1);
    count_holder(mb->size, 1);
    char *text = reinterpret_cast<char *>(mb + 1);
    text[size] = '\0';
    return text;
}

char *move_string(char *str, size_t len) {
    if (len >= UINT32_MAX) fatal("extend_string: string of %zu characters is too long.\n", len);
    malloc_block_t *mb = MSTR_BLOCK(str);
    // The twin's link names the block, which may move, and the text changes.
    forget_twin(mb);
    int64_t delta = int64_t(len) - int64_t(mb->size);
    size_t need = sizeof(malloc_block_t) + len + 1;
    // A string that grows is usually grown again (+= in a loop): room for an
    // eighth more is taken with each move, so that most appends fit in place.
    size_t room = malloc_usable_size(mb);
    if (need > room) {
        mb = static_cast<malloc_block_t *>(xrealloc(mb, need + need / 8));
    } else if (need < room / 2) {
        mb = static_cast<malloc_block_t *>(xrealloc(mb, need)); // a shrink gives memory back
    }
    mb->size = static_cast<uint32_t>(len);
    stat_add(allocd_bytes, delta);
    stat_add(bytes_distinct_strings, delta);
    return reinterpret_cast<char *>(mb + 1);
}

char *int_string_copy(const char *str) {
    if (!str) fatal("Null string passed to string_copy.\n");
    return new_string_of(cut_to_limit(str));
}

char *int_string_unlink(const char *str) {
    malloc_block_t *mb = MSTR_BLOCK(str);
    if (mb->ref == 1) { // already private; the caller changes the text
        forget_twin(mb);
        return const_cast<char *>(str);
    }
    char *copy = new_string_of(std::string_view(str, mb->size));
    if (mb->ref) --mb->ref; // the count cannot reach 0 here: it was above 1
    count_holder(mb->size, -1);
    return copy;
}

char *int_alloc_cstring(const char *str) {
    size_t len = strlen(str);
    auto *p = static_cast<char *>(xalloc(len + 1));
    memcpy(p, str, len + 1);
    return p;
}

void free_malloc_string(const char *str) {
    release_string(str, STRING_MALLOC);
}

void FREE_MSTR(const char *str) {
    if (COUNTED_REF(str) != 1) fatal("FREE_MSTR used on a multiply referenced string\n");
    release_string(str, STRING_MALLOC);
}

void add_string_holder(const char *str) {
    malloc_block_t *mb = MSTR_BLOCK(str);
    ref_up(mb->ref);
    count_holder(mb->size, 1);
}

void release_string(const char *str, int subtype) {
    if (!(subtype & STRING_COUNTED)) return;
    malloc_block_t *mb = MSTR_BLOCK(str);
    count_holder(mb->size, -1);
    if (mb->ref == 0) return; // permanent
    if (--mb->ref) return;
    if (subtype & STRING_HASHED)
        deallocate_string(str);
    else
        free_malloc_block(str);
}

// ==== String values ====

void free_string_svalue(svalue_s *v) {
    release_string(v->u.string, v->subtype);
}

void unlink_string_svalue(svalue_s *s) {
    const char *str = s->u.string;
    switch (s->subtype) {
    case STRING_MALLOC:
        // Only a count of exactly 1 is private: 0 is a permanent string that
        // any number of holders share.
        s->u.string = int_string_unlink(str);
        return;
    case STRING_SHARED:
        s->u.string = new_string_of(std::string_view(str, COUNTED_STRLEN(str)));
        free_string(str);
        break;
    default:
        s->u.string = new_string_of(str);
        break;
    }
    s->subtype = STRING_MALLOC;
}

size_t SVALUE_STRLEN(const svalue_s *s) {
    return (s->subtype & STRING_COUNTED) ? COUNTED_STRLEN(s->u.string) : strlen(s->u.string);
}

// ==== Bounded copies and checks ====

char *strput(char *x, char *limit, const char *y) {
    if (x >= limit) return x;
    size_t room = size_t(limit - x) - 1;
    size_t n = strnlen(y, room);
    memcpy(x, y, n);
    x[n] = '\0';
    return x + n;
}

char *strput_int(char *x, char *limit, int num) {
    char digits[16];
    snprintf(digits, sizeof digits, "%d", num);
    return strput(x, limit, digits);
}

void check_legal_string(const char *s) {
    if (strnlen(s, LARGEST_PRINTABLE_STRING + 1) > size_t(LARGEST_PRINTABLE_STRING))
        error("Printable strings limited to length of %d.\n", LARGEST_PRINTABLE_STRING);
}

// ==== Status ====

int64_t add_string_status(outbuffer_t *out, int verbose) {
    if (verbose == 1) {
        outbuf_add(out, "All strings:\n");
        outbuf_add(out, "-------------------------\t Strings    Bytes\n");
    }
    if (verbose != -1)
        outbuf_addv(out, "All strings:\t\t\t%8d %8lld + %lld overhead\n", num_distinct_strings,
                    static_cast<long long>(bytes_distinct_strings),
                    static_cast<long long>(overhead_bytes));
    if (verbose == 1) {
        outbuf_addv(out, "Total asked for\t\t\t%8d %8lld\n", allocd_strings,
                    static_cast<long long>(allocd_bytes));
        // No string handed out yet: report 0 rather than divide by zero.
        int64_t used = overhead_bytes + bytes_distinct_strings;
        int percent = allocd_bytes ? int((used * 100) / allocd_bytes) : 0;
        outbuf_addv(out, "Space actually required/total string bytes %d%%\n", percent);
        double average = num_str_searches ? double(search_len) / num_str_searches : 0.0;
        outbuf_addv(out, "Searches: %d    Average search length: %6.3f\n", num_str_searches,
                    average);
    }
    return overhead_bytes + bytes_distinct_strings;
}

void error_needs_free(char *str) {
    if (COUNTED_REF(str) != 1) fatal("FREE_MSTR used on a multiply referenced string\n");
    error_text[0] = '*';
    size_t n = strlen(str);
    if (n > sizeof error_text - 2) n = sizeof error_text - 2;
    memcpy(error_text + 1, str, n);
    error_text[n + 1] = '\0';
    free_malloc_string(str);
    error_handler(error_text);
}
