// Counted strings, the shared-string table, string values and bounded copies.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/errors.h"
#include "interpreter/error_context.h"
#include "values/outbuffer.h"
#include "values/stralloc.h"
#include "values/svalue.h"
#include "tests/unit/driver_fixture.h"

namespace {

struct Stats {
    int64_t allocd_strings, allocd_bytes, num_distinct, bytes_distinct, overhead;
    static Stats now() {
        return {::allocd_strings, ::allocd_bytes, num_distinct_strings, bytes_distinct_strings,
                overhead_bytes};
    }
    Stats operator-(const Stats &o) const {
        return {allocd_strings - o.allocd_strings, allocd_bytes - o.allocd_bytes,
                num_distinct - o.num_distinct, bytes_distinct - o.bytes_distinct,
                overhead - o.overhead};
    }
    bool operator==(const Stats &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Stats &s) {
    return os << "{holders " << s.allocd_strings << ", " << s.allocd_bytes << " bytes; distinct "
              << s.num_distinct << ", " << s.bytes_distinct << " bytes; overhead " << s.overhead
              << "}";
}

// Every test runs with a generous string limit and leaves the table as found.
class Strings : public driver_test::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        before = Stats::now();
    }
    void TearDown() override {
        EXPECT_EQ(Stats::now() - before, Stats{}) << "strings leaked or over-released";
    }
    // Resizes the shared table; the chain heads' overhead is not a leak.
    void resize_table(int32_t size) {
        config_int[CFG_HASH_TABLE_SIZE - BASE_CONFIG_INT] = size;
        int32_t overhead = overhead_bytes;
        init_strings();
        before.overhead += overhead_bytes - overhead;
    }
    Stats before{};
};

using StringsDeathTest = Strings;

std::string text_of_length(size_t n) {
    std::string s(n, 'x');
    for (size_t i = 0; i < n; i++)
        s[i] = char('a' + i % 26);
    return s;
}

using StringHash = driver_test::DriverTest;

TEST_F(StringHash, KnownValues) {
    struct Case {
        const char *text;
        int maxn;
        uint32_t hash;
    } cases[] = {
        {"", 20, 0},
        {"a", 20, 14434}, // T['a'] * 256 + 'a' + 1
        {"ab", 20, 4353},
        {"ab", 1, 14434}, // only the first character counts
        {"hello", 20, 36740},
        {"hello", 1, 33385},
        {"/std/room", 20, 27720},
        {"create", 20, 49573},
        {"abcdefghijklmnopqrstuvwxyz", 20, 29565},
        {"abcdefghijklmnopqrstuvwxyz", 100, 62783},
    };
    for (const Case &c : cases)
        EXPECT_EQ(whashstr(c.text, c.maxn), c.hash) << '"' << c.text << "\" maxn " << c.maxn;
}

TEST_F(StringHash, FirstCharacterUsesEveryTableEntryOnce) {
    // The high lane of a one-character text is T[c]: a permutation of 0..255.
    bool seen[256] = {};
    seen[1] = true; // T[0], not reachable through a C text
    for (int c = 1; c < 256; c++) {
        char text[2] = {char(c), 0};
        uint32_t h = whashstr(text, 20);
        EXPECT_EQ(h & 0xff, uint32_t((c + 1) & 0xff));
        EXPECT_FALSE(seen[h >> 8]) << "T[" << c << "] repeats";
        seen[h >> 8] = true;
    }
}

TEST_F(StringHash, OnlyTheFirstTwentyCharactersCount) {
    std::string a = text_of_length(20) + "tail one";
    std::string b = text_of_length(20) + "other tail";
    EXPECT_EQ(whashstr(a.c_str(), 20), whashstr(b.c_str(), 20));
    std::string c = text_of_length(19) + "Z";
    EXPECT_NE(whashstr(text_of_length(20).c_str(), 20), whashstr(c.c_str(), 20));
}

TEST_F(Strings, SharedStringsAreOneEntryPerText) {
    char *a = make_shared_string("shared_one");
    char *b = make_shared_string("shared_one");
    char *c = make_shared_string_len("shared_one_and_more", 10);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(COUNTED_REF(a), 3u);
    EXPECT_EQ(COUNTED_STRLEN(a), 10u);
    EXPECT_STREQ(a, "shared_one");

    char *other = make_shared_string("shared_two");
    EXPECT_NE(a, other);
    EXPECT_EQ(findstring("shared_one"), a);
    EXPECT_EQ(COUNTED_REF(a), 3u) << "findstring adds no reference";
    EXPECT_EQ(ref_string(a), a);
    EXPECT_EQ(COUNTED_REF(a), 4u);

    for (int i = 0; i < 4; i++)
        free_string(a);
    EXPECT_EQ(findstring("shared_one"), nullptr) << "the last release removes the entry";
    EXPECT_EQ(findstring("shared_two"), other);
    free_string(other);
}

TEST_F(Strings, StatisticsCountHoldersAndBlocks) {
    Stats start = Stats::now();
    char *s = make_shared_string("stat_text"); // 9 characters
    EXPECT_EQ(Stats::now() - start, (Stats{1, 10, 1, 10, SHSTR_COUNTED_HEADER}));
    make_shared_string("stat_text");
    EXPECT_EQ(Stats::now() - start, (Stats{2, 20, 1, 10, SHSTR_COUNTED_HEADER}));
    char *m = int_new_string(4);
    EXPECT_EQ(Stats::now() - start,
              (Stats{3, 25, 2, 15, SHSTR_COUNTED_HEADER + MSTR_COUNTED_HEADER}));
    m = extend_string(m, 100);
    EXPECT_EQ(COUNTED_STRLEN(m), 100u);
    EXPECT_EQ(Stats::now() - start,
              (Stats{3, 121, 2, 111, SHSTR_COUNTED_HEADER + MSTR_COUNTED_HEADER}));
    free_malloc_string(m);
    free_string(s);
    free_string(s);
}

// A string extended again and again keeps its text and its exact length,
// whether a step moves the block or finds room in it; shrinking keeps the
// front.
TEST_F(Strings, ExtendingStepByStepKeepsTheText) {
    char *m = int_new_string(0);
    std::string want;
    for (int i = 0; i < 5000; i++) {
        m = extend_string(m, want.size() + 1);
        m[want.size()] = char('a' + i % 26);
        want += char('a' + i % 26);
        m[want.size()] = '\0';
        ASSERT_EQ(COUNTED_STRLEN(m), want.size());
    }
    EXPECT_EQ(std::string(m), want);
    m = extend_string(m, 3);
    m[3] = '\0';
    EXPECT_EQ(COUNTED_STRLEN(m), 3u);
    EXPECT_STREQ(m, "abc");
    free_malloc_string(m);
}

TEST_F(Strings, FoundEntryMovesToTheFrontOfItsChain) {
    resize_table(1); // one chain for all
    char *first = make_shared_string("mtf_first");
    char *second = make_shared_string("mtf_second");
    char *third = make_shared_string("mtf_third"); // chain: third, second, first, ...

    int32_t searches = num_str_searches, links = search_len;
    EXPECT_EQ(findstring("mtf_first"), first);
    int32_t deep = search_len - links;
    EXPECT_EQ(num_str_searches - searches, 1);
    EXPECT_EQ(deep, 3);
    links = search_len;
    EXPECT_EQ(findstring("mtf_first"), first);
    EXPECT_EQ(search_len - links, 1) << "the found entry is now the head";
    links = search_len;
    EXPECT_EQ(findstring("mtf_second"), second);
    EXPECT_EQ(search_len - links, 3) << "second fell behind first and third";

    free_string(first);
    free_string(second);
    free_string(third);
}

// The table spreads families of related texts: numbered names (which share
// their 16-bit whashstr), texts that differ only past their twentieth
// character, and texts whose characters all have the same low bits. Looking
// 200,000 of them up in the order they were made walks under two entries each
// (about 1.4 for a random spread at this load; with all of a family in a few
// buckets it would be thousands), in tables of 2^18 and of 2^12 buckets.
TEST_F(Strings, ALargeTableSpreadsFamiliesOfTexts) {
    const auto numbered = [](int i) { return "k" + std::to_string(i); };
    const auto long_paths = [](int i) {
        return "/domains/area/rooms/room_" + std::to_string(i) + ".c";
    };
    const auto odd_letters = [](int i) { // only 'a', 'c', 'e', 'g': all odd
        std::string s;
        for (int j = 0; j < 10; j++, i >>= 2)
            s += "aceg"[i & 3];
        return s;
    };
    const auto three_chars = [](int i) {
        return std::string{char(' ' + i % 60), char(' ' + i / 60 % 60), char(' ' + i / 3600)};
    };
    struct Case {
        const char *family;
        std::function<std::string(int)> text;
        int32_t table;
        int count;
    } cases[] = {
        {"numbered", numbered, 1 << 18, 200000},   {"long paths", long_paths, 1 << 18, 200000},
        {"odd letters", odd_letters, 1 << 18, 200000}, {"three chars", three_chars, 1 << 18, 198000},
        {"numbered", numbered, 1 << 12, 3000},     {"long paths", long_paths, 1 << 12, 3000},
        {"odd letters", odd_letters, 1 << 12, 3000}, {"three chars", three_chars, 1 << 12, 3000},
    };
    for (const Case &c : cases) {
        resize_table(c.table);
        std::vector<char *> held;
        for (int i = 0; i < c.count; i++)
            held.push_back(make_shared_string(c.text(i).c_str()));
        int32_t searches = num_str_searches, links = search_len;
        for (int i = 0; i < c.count; i++)
            ASSERT_EQ(findstring(c.text(i).c_str()), held[i]) << c.family << " " << i;
        double average = double(search_len - links) / (num_str_searches - searches);
        EXPECT_LT(average, 2.0) << c.family << " in " << c.table << " buckets";
        for (char *s : held)
            free_string(s);
    }
}

// Entries leave their chain from any place, after any moves to the front,
// and the rest of the chain stays intact.
TEST_F(Strings, EntriesLeaveAChainFromAnyPlace) {
    resize_table(1); // one chain holds every entry
    const char *texts[] = {"chain_a", "chain_b", "chain_c", "chain_d", "chain_e"};
    struct Case {
        const char *touch; // found first: moves to the front
        int freed[3];      // indexes into texts, freed in this order
    } cases[] = {
        {nullptr, {4, 0, 2}},   // head, tail, middle
        {"chain_a", {0, 4, 1}}, // the entry just moved to the front
        {"chain_c", {1, 3, 2}},
        {"chain_e", {2, 4, 0}},
    };
    for (const Case &c : cases) {
        char *s[5];
        for (int i = 0; i < 5; i++)
            s[i] = make_shared_string(texts[i]);
        if (c.touch) findstring(c.touch);
        bool gone[5] = {};
        for (int f : c.freed) {
            free_string(s[f]);
            gone[f] = true;
            for (int i = 0; i < 5; i++)
                EXPECT_EQ(findstring(texts[i]), gone[i] ? nullptr : s[i])
                    << texts[i] << " after freeing " << texts[f];
        }
        for (int i = 0; i < 5; i++)
            if (!gone[i]) free_string(s[i]);
        for (const char *t : texts)
            EXPECT_EQ(findstring(t), nullptr);
    }
}

TEST_F(Strings, TableSizeIsRoundedToAPowerOfTwoAndKeepsEntries) {
    resize_table(1);
    char *kept = make_shared_string("kept_over_resize");
    struct Case {
        int32_t configured, heads;
    } cases[] = {{1000, 1024}, {1024, 1024}, {1025, 2048}, {0, 1}, {-5, 1}, {3, 4}};
    for (const Case &c : cases) {
        resize_table(1);
        int32_t overhead = overhead_bytes;
        resize_table(c.configured);
        EXPECT_EQ(overhead_bytes - overhead, int32_t((c.heads - 1) * sizeof(block_t *)))
            << "configured " << c.configured;
        EXPECT_EQ(findstring("kept_over_resize"), kept) << "entries move to the new table";
    }
    free_string(kept);
}

TEST_F(Strings, CountSaturatesToPermanentInsteadOfWrapping) {
    char *s = make_shared_string("nearly_saturated");
    COUNTED_REF(s) = UINT32_MAX;
    EXPECT_EQ(make_shared_string("nearly_saturated"), s);
    EXPECT_EQ(COUNTED_REF(s), 0u) << "the count became permanent";
    free_string(s);
    free_string(s);
    EXPECT_EQ(COUNTED_REF(s), 0u);
    EXPECT_EQ(findstring("nearly_saturated"), s) << "a permanent string is never freed";
    // The two holders left; the block itself stays forever.
    before.num_distinct += 1;
    before.bytes_distinct += int32_t(strlen(s) + 1);
    before.overhead += SHSTR_COUNTED_HEADER;
}

TEST_F(Strings, SixtyFiveThousandHoldersDoNotWrap) {
    char *s = make_shared_string("many_holders");
    for (int i = 1; i < 65536; i++)
        make_shared_string("many_holders");
    EXPECT_EQ(COUNTED_REF(s), 65536u);
    for (int i = 0; i < 65536; i++)
        free_string(s);
    EXPECT_EQ(findstring("many_holders"), nullptr);
}

TEST_F(Strings, LengthsAreExactBeyondSixteenBits) {
    for (size_t n : {size_t(0), size_t(65534), size_t(65535), size_t(65536), size_t(70000)}) {
        std::string text = text_of_length(n);
        char *shared = make_shared_string(text.c_str());
        char *copy = int_string_copy(text.c_str());
        EXPECT_EQ(COUNTED_STRLEN(shared), n);
        EXPECT_EQ(COUNTED_STRLEN(copy), n);
        svalue_t v{T_STRING, STRING_MALLOC, 0, {.string = copy}};
        EXPECT_EQ(SVALUE_STRLEN(&v), n);
        v.subtype = STRING_SHARED;
        v.u.string = shared;
        EXPECT_EQ(SVALUE_STRLEN(&v), n);
        EXPECT_EQ(std::string(shared), text);
        free_string(shared);
        free_malloc_string(copy);
    }
    svalue_t constant{T_STRING, STRING_CONSTANT, 0, {.string = "constant text"}};
    EXPECT_EQ(SVALUE_STRLEN(&constant), 13u);
}

TEST_F(Strings, TextsAreCutToTheMaximumStringLength) {
    max_string_length = 10;
    const char *long_text = "0123456789abcdef";
    char *a = make_shared_string(long_text);
    EXPECT_STREQ(a, "0123456789");
    EXPECT_EQ(make_shared_string(long_text), a) << "the same long text finds the same entry";
    EXPECT_EQ(findstring(long_text), a);
    EXPECT_EQ(findstring("0123456789"), a);
    char *copy = int_string_copy(long_text);
    EXPECT_STREQ(copy, "0123456789");
    EXPECT_EQ(COUNTED_STRLEN(copy), 10u);
    free_malloc_string(copy);
    free_string(a);
    free_string(a);
}

TEST_F(Strings, UnlinkCopiesAMallocedStringWithOtherHolders) {
    char *s = int_string_copy("shared text");
    add_string_holder(s); // count 2
    char *mine = int_string_unlink(s);
    EXPECT_NE(mine, s);
    EXPECT_STREQ(mine, "shared text");
    EXPECT_EQ(COUNTED_REF(mine), 1u);
    EXPECT_EQ(COUNTED_REF(s), 1u);
    EXPECT_EQ(COUNTED_STRLEN(mine), COUNTED_STRLEN(s));
    free_malloc_string(mine);
    free_malloc_string(s);
}

TEST_F(Strings, UnlinkStringSvalueMakesTheTextPrivate) {
    // Constant: becomes a malloced copy.
    svalue_t v{T_STRING, STRING_CONSTANT, 0, {.string = "constant"}};
    const char *constant = v.u.string;
    unlink_string_svalue(&v);
    EXPECT_EQ(v.subtype, STRING_MALLOC);
    EXPECT_NE(v.u.string, constant);
    EXPECT_STREQ(v.u.string, "constant");
    EXPECT_EQ(COUNTED_REF(v.u.string), 1u);

    // Malloced with one holder: stays.
    const char *private_text = v.u.string;
    unlink_string_svalue(&v);
    EXPECT_EQ(v.u.string, private_text);
    free_string_svalue(&v);

    // Malloced with two holders: the value gets its own copy.
    char *two = int_string_copy("two holders");
    add_string_holder(two);
    svalue_t w{T_STRING, STRING_MALLOC, 0, {.string = two}};
    unlink_string_svalue(&w);
    EXPECT_NE(w.u.string, two);
    EXPECT_EQ(COUNTED_REF(two), 1u);
    EXPECT_EQ(COUNTED_REF(w.u.string), 1u);
    free_string_svalue(&w);
    free_malloc_string(two);

    // Shared: the entry loses one holder, the value becomes malloced.
    char *shared = make_shared_string("shared entry");
    make_shared_string("shared entry");
    svalue_t x{T_STRING, STRING_SHARED, 0, {.string = shared}};
    unlink_string_svalue(&x);
    EXPECT_EQ(x.subtype, STRING_MALLOC);
    EXPECT_NE(x.u.string, shared);
    EXPECT_STREQ(x.u.string, "shared entry");
    EXPECT_EQ(COUNTED_REF(shared), 1u);
    free_string_svalue(&x);
    free_string(shared);
}

TEST_F(Strings, UnlinkNeverWritesThroughAPermanentString) {
    // A permanent (count 0) string is held by any number of values: a change
    // through one of them must not reach the others.
    char *perm = int_string_copy("permanent");
    COUNTED_REF(perm) = 0;
    svalue_t v{T_STRING, STRING_MALLOC, 0, {.string = perm}};
    add_string_holder(perm); // the value's holder in the statistics
    unlink_string_svalue(&v);
    EXPECT_NE(v.u.string, perm);
    EXPECT_EQ(COUNTED_REF(perm), 0u);
    EXPECT_EQ(COUNTED_REF(v.u.string), 1u);
    const_cast<char *>(v.u.string)[0] = 'P';
    EXPECT_STREQ(perm, "permanent");
    free_string_svalue(&v);
    // The permanent block itself is never freed; free it by hand here.
    COUNTED_REF(perm) = 1;
    free_malloc_string(perm);
}

// A malloced string with other holders is linked to the shared string of its
// text when it is shared or found; the link ends with either string and
// before the malloced text can change.
TEST_F(Strings, MallocedStringFindsItsSharedTwinUntilEitherChanges) {
    auto linked = [](const char *m, const char *s) {
        return MSTR_BLOCK(m)->twin == SHSTR_BLOCK(s) && SHSTR_BLOCK(s)->twin == MSTR_BLOCK(m);
    };
    auto unlinked = [](const char *m) { return MSTR_BLOCK(m)->twin == nullptr; };

    char *m = int_string_copy("twin text");
    add_string_holder(m); // another holder: the caller's copy is not the last
    char *s = share_malloced_string(m);
    EXPECT_EQ(s, findstring("twin text"));
    EXPECT_TRUE(linked(m, s));
    int32_t searches = num_str_searches;
    EXPECT_EQ(find_shared_twin(m), s);
    EXPECT_EQ(share_malloced_string(m), s);
    EXPECT_EQ(num_str_searches, searches) << "a linked string needs no table search";
    EXPECT_EQ(SHSTR_BLOCK(s)->refs, 2u);
    free_string(s);
    free_string(s); // the shared string dies: the link goes with it
    EXPECT_TRUE(unlinked(m));
    EXPECT_EQ(find_shared_twin(m), nullptr);

    // Found rather than made: linked as well. A second malloced string of the
    // same text takes the link over.
    s = make_shared_string("twin text");
    EXPECT_EQ(find_shared_twin(m), s);
    EXPECT_TRUE(linked(m, s));
    char *other = int_string_copy("twin text");
    EXPECT_EQ(find_shared_twin(other), s);
    EXPECT_TRUE(linked(other, s));
    EXPECT_TRUE(unlinked(m));
    free_malloc_string(other); // the malloced string dies first
    EXPECT_EQ(SHSTR_BLOCK(s)->twin, nullptr);

    // One holder: the string is the caller's, about to be released.
    char *single = int_string_copy("twin text");
    EXPECT_EQ(share_malloced_string(single), s);
    EXPECT_TRUE(unlinked(single));
    free_malloc_string(single);
    free_string(s); // the reference share_malloced_string gave
    free_string(s);

    // Every way to a text that may change ends the link first.
    struct Change {
        const char *what;
        std::function<char *(char *)> change; // returns the string afterwards
    } changes[] = {
        {"extend_string", [](char *t) { return extend_string(t, 12); }},
        {"move_string", [](char *t) { return move_string(t, 400); }},
        {"int_string_unlink of a private string", [](char *t) { return int_string_unlink(t); }},
        {"unlink_string_svalue of a private string",
         [](char *t) {
             svalue_t v{T_STRING, STRING_MALLOC, 0, {.string = t}};
             unlink_string_svalue(&v);
             return const_cast<char *>(v.u.string);
         }},
    };
    for (const Change &c : changes) {
        char *t = int_string_copy("changing");
        s = make_shared_string("changing");
        EXPECT_EQ(find_shared_twin(t), s);
        t = c.change(t);
        EXPECT_TRUE(unlinked(t)) << c.what;
        EXPECT_EQ(SHSTR_BLOCK(s)->twin, nullptr) << c.what;
        t[COUNTED_STRLEN(t)] = '\0';
        free_malloc_string(t);
        free_string(s);
    }
    free_malloc_string(m);
    free_malloc_string(m);
}

TEST_F(Strings, FreeStringSvalueLeavesTheSlotAlone) {
    svalue_t v{T_STRING, STRING_SHARED, 0, {.string = make_shared_string("slot")}};
    free_string_svalue(&v);
    EXPECT_EQ(v.type, T_STRING) << "unlike int_free_svalue, the slot is not marked freed";
    svalue_t c{T_STRING, STRING_CONSTANT, 0, {.string = "constant"}};
    free_string_svalue(&c); // nothing to release
}

TEST_F(Strings, AllocCstringIsAPlainCopy) {
    char *p = int_alloc_cstring("plain");
    EXPECT_STREQ(p, "plain");
    free(p);
}

TEST_F(StringsDeathTest, TableMisuseIsFatal) {
    char *copy = int_string_copy("not_in_table");
    char *shared = make_shared_string("not_in_table");
    EXPECT_DEATH(ref_string(copy),
                 "stralloc: called ref_string on non-shared string: not_in_table\\.");
    EXPECT_DEATH(free_string(copy),
                 "stralloc: free_string called on non-shared string: not_in_table\\.");
    EXPECT_DEATH(deallocate_string(copy),
                 "stralloc: deallocate_string called on non-shared string: not_in_table\\.");
    // A malloced string linked to its shared twin is refused as well.
    add_string_holder(copy);
    ASSERT_EQ(find_shared_twin(copy), shared);
    EXPECT_DEATH(free_string(copy),
                 "stralloc: free_string called on non-shared string: not_in_table\\.");
    EXPECT_DEATH(deallocate_string(copy),
                 "stralloc: deallocate_string called on non-shared string: not_in_table\\.");
    free_malloc_string(copy);
    EXPECT_DEATH(int_string_copy(nullptr), "Null string passed to string_copy\\.");
    add_string_holder(copy);
    EXPECT_DEATH(FREE_MSTR(copy), "FREE_MSTR used on a multiply referenced string");
    free_malloc_string(copy);
    FREE_MSTR(copy);
    free_string(shared);
}

using StringPut = driver_test::DriverTest;

TEST_F(StringPut, BoundedCopies) {
    struct Case {
        const char *text;
        size_t room;
        const char *stored;
    } cases[] = {
        {"hello", 4, "hel"},    {"hello", 5, "hell"}, {"hello", 6, "hello"},
        {"hello", 16, "hello"}, {"hello", 1, ""},     {"", 4, ""},
    };
    for (const Case &c : cases) {
        char area[16];
        memset(area, '#', sizeof area);
        char *end = strput(area, area + c.room, c.text);
        EXPECT_STREQ(area, c.stored) << c.text << " into " << c.room;
        EXPECT_EQ(end, area + strlen(c.stored));
        if (c.room < sizeof area) {
            EXPECT_EQ(area[c.room], '#') << "written beyond the limit";
        }
    }
    char area[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(strput(area + 4, area + 4, "x"), area + 4) << "no room at all: nothing written";
}

TEST_F(StringPut, ChainsAndNumbers) {
    char area[12];
    char *limit = area + sizeof area;
    char *p = strput(area, limit, "hp ");
    p = strput_int(p, limit, -2147483647 - 1);
    EXPECT_STREQ(area, "hp -2147483");
    EXPECT_EQ(p, area + 11);
    p = strput(area, limit, "n=");
    p = strput_int(p, limit, 42);
    p = strput(p, limit, "!");
    EXPECT_STREQ(area, "n=42!");
    EXPECT_EQ(p, area + 5);
}

using LegalString = driver_test::DriverTest;

TEST_F(LegalString, PrintableLimit) {
    std::string ok(LARGEST_PRINTABLE_STRING, 'a');
    check_legal_string(ok.c_str());
    std::string too_long(LARGEST_PRINTABLE_STRING + 1, 'a');
    EXPECT_THROW(check_legal_string(too_long.c_str()), error_unwind);
    EXPECT_STREQ(error_text, "*Printable strings limited to length of 8192.\n");
}

class StringStatus : public Strings {
  protected:
    // Runs add_string_status with fixed figures (allocd strings and bytes,
    // distinct strings and bytes, overhead, search length, searches), so that
    // the texts can be given in full. The builder's room is made first: its
    // own string must not change the figures while the text is written.
    std::string status(std::array<int64_t, 7> fixed, int verbose, int64_t *result) {
        outbuffer_t out;
        outbuf_zero(&out);
        outbuf_extend(&out, 4000);
        int32_t *counts[] = {&allocd_strings, &num_distinct_strings, &search_len,
                             &num_str_searches};
        int64_t *bytes[] = {&allocd_bytes, &bytes_distinct_strings, &overhead_bytes};
        const int count_at[] = {0, 2, 5, 6}, bytes_at[] = {1, 3, 4};
        int32_t saved_counts[4];
        int64_t saved_bytes[3];
        for (int i = 0; i < 4; i++)
            saved_counts[i] = *counts[i], *counts[i] = int32_t(fixed[size_t(count_at[i])]);
        for (int i = 0; i < 3; i++)
            saved_bytes[i] = *bytes[i], *bytes[i] = fixed[size_t(bytes_at[i])];
        *result = add_string_status(&out, verbose);
        for (int i = 0; i < 4; i++)
            *counts[i] = saved_counts[i];
        for (int i = 0; i < 3; i++)
            *bytes[i] = saved_bytes[i];
        std::string text(out.buffer, size_t(out.real_size));
        free_malloc_string(out.buffer);
        return text;
    }
};

TEST_F(StringStatus, TextsForEachVerbosity) {
    std::array<int64_t, 7> fixed = {40, 1000, 10, 300, 200, 30, 8};
    int64_t result = 0;
    EXPECT_EQ(status(fixed, 1, &result), "All strings:\n"
                                         "-------------------------\t Strings    Bytes\n"
                                         "All strings:\t\t\t      10      300 + 200 overhead\n"
                                         "Total asked for\t\t\t      40     1000\n"
                                         "Space actually required/total string bytes 50%\n"
                                         "Searches: 8    Average search length:  3.750\n");
    EXPECT_EQ(result, 500);
    EXPECT_EQ(status(fixed, 0, &result), "All strings:\t\t\t      10      300 + 200 overhead\n");
    EXPECT_EQ(result, 500);
    EXPECT_EQ(status(fixed, -1, &result), "");
    EXPECT_EQ(result, 500);
}

TEST_F(StringStatus, NoDivisionByZeroBeforeAnyString) {
    int64_t result = 0;
    EXPECT_EQ(status({0, 0, 0, 0, 64, 0, 0}, 1, &result),
              "All strings:\n"
              "-------------------------\t Strings    Bytes\n"
              "All strings:\t\t\t       0        0 + 64 overhead\n"
              "Total asked for\t\t\t       0        0\n"
              "Space actually required/total string bytes 0%\n"
              "Searches: 0    Average search length:  0.000\n");
    EXPECT_EQ(result, 64);
}

// Every holder of a string counts its length: 15,000 holders of a string of
// 200,000 characters pass 2^31 bytes without the memory for it.
TEST_F(StringStatus, ByteTotalsPass2To31) {
    int64_t result = 0;
    EXPECT_EQ(status({15000, 3000015000LL, 1, 200001, 2200000000LL, 0, 0}, 1, &result),
              "All strings:\n"
              "-------------------------\t Strings    Bytes\n"
              "All strings:\t\t\t       1   200001 + 2200000000 overhead\n"
              "Total asked for\t\t\t   15000 3000015000\n"
              "Space actually required/total string bytes 73%\n"
              "Searches: 0    Average search length:  0.000\n");
    EXPECT_EQ(result, 2200200001LL);
}

} // namespace
