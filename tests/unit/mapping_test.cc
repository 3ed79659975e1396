// Mappings: table sizing and growth, key equality and hashing, insertion,
// lookup and deletion, the size limit, locking, and the builders.
#include <cmath>
#include <functional>
#include <cstdlib>
#include <random>

#include "container_fixture.h"
#include "values/object.h"

using namespace container_test;

namespace {

// Builds small mappings, mostly with number keys, and checks contents, traversal order, counters
// and reference counts after each operation. Entries hang in chains from a power-of-two table, and
// a number key lands in the bucket of key / 16 masked by the table size, so the chosen keys decide
// which entries share a chain. Two counters must agree with the chains: the entry count and
// unfilled, the number of empty buckets that may still be used before the table doubles. Insertion
// returns a slot that the caller fills, while a failed lookup returns the address of const0u.
class MappingTest : public ContainerTest {};

// A mapping built as the aggregate ([ k1: v1, k2: v2, ... ]) of numbers.
mapping_t *number_map(std::initializer_list<std::pair<int32_t, int32_t>> pairs) {
    // The aggregate is a flat list of key, value, key, value, and the size passed on counts single
    // values: two pairs give 4. Pairs are taken in order, so a repeated key keeps its last value.
    std::vector<svalue_t> values;
    for (auto [k, v] : pairs) {
        values.push_back(num(k));
        values.push_back(num(v));
    }
    return load_mapping_from_aggregate(values.data(), static_cast<int>(values.size()));
}

void put(mapping_t *m, svalue_t key, svalue_t value) {
    // The slot is overwritten as is, which hands the value's reference to the mapping. The caller
    // must not release the value afterwards.
    svalue_t *slot = find_for_insert(m, &key, 1);
    *slot = value;
    // The mapping holds the key on its own account, so the caller's hold is given up here. For a
    // string this may be a different block from the one passed in, since insertion swaps in the
    // shared text.
    free_svalue(&key, "test");
}

// The number stored under a number key, or INT32_MIN when absent.
int32_t get(mapping_t *m, svalue_t key) {
    svalue_t *v = find_in_mapping(m, &key);
    // The address is compared and not the value, because a stored 0 is a real entry and must not
    // count as absent.
    if (v == &const0u) return INT32_MIN;
    return v->u.number;
}

uint32_t buckets(const mapping_t *m) {
    // table_size is the mask for picking a bucket, one less than the number of buckets: 7 stands
    // for 8.
    return m->table_size + 1;
}

// Every entry once, walking the chains; checks the count and that every key
// sits in the bucket of its hash.
uint32_t walk_entries(const mapping_t *m) {
    uint32_t n = 0;
    for (uint32_t i = 0; i <= m->table_size; i++)
        for (mapping_node_t *node = m->table[i]; node; node = node->next) {
            // A node in the wrong chain would still be counted but no lookup could find it, so
            // growth and copying have to keep this true.
            EXPECT_EQ(static_cast<uint32_t>(node_hash(node)) & m->table_size, i);
            n++;
        }
    EXPECT_EQ(n, MAP_COUNT(m));
    return n;
}

uint32_t empty_buckets(const mapping_t *m) {
    uint32_t n = 0;
    for (uint32_t i = 0; i <= m->table_size; i++)
        n += m->table[i] == nullptr;
    return n;
}

TEST_F(MappingTest, TableSizeForTheExpectedEntries) {
    // The limit is raised out of the way so that the table ceiling, and not the entry limit,
    // decides the large cases.
    set_max_mapping_size(100000);
    struct Case {
        int n;
        uint32_t buckets;
    } cases[] = {
        {-5, 8},
        {0, 8},
        {8, 8},
        {9, 16},
        {16, 32},
        {1000, 1024},
        {32767, 32768},
        // Larger requests stop at the largest table growth would reach.
        {32768, 32768},
        {65536, 32768},
        {70000, 32768},
        {1 << 24, 32768},
    };
    for (const Case &c : cases) {
        mapping_t *m = allocate_mapping(c.n);
        EXPECT_EQ(buckets(m), c.buckets) << c.n;
        // The load bound is 80 percent, rounded down: 8 buckets allow 8 * 80 / 100 = 6 to be
        // filled, and 16 allow 12.
        EXPECT_EQ(m->unfilled, c.buckets * 80 / 100) << c.n;
        EXPECT_EQ(m->count, 0u);
        EXPECT_EQ(m->ref, 1u);
        free_mapping(m);
    }
    // The request is first cut to the maximum mapping size.
    set_max_mapping_size(100);
    mapping_t *m = allocate_mapping(5000);
    // The request for 5000 is cut to 100, and the next power of two is 128.
    EXPECT_EQ(buckets(m), 128u);
    free_mapping(m);
}

TEST_F(MappingTest, TraversalOrderOfKeysAndValues) {
    struct Case {
        std::initializer_list<std::pair<int32_t, int32_t>> pairs;
        // Traversal runs from the last bucket to the first, and new nodes go to the front of their
        // chain. Keys 1, 2 and 3 share bucket 0 and come out as 3, 2, 1, while 20 is in bucket 1
        // and so comes before 1.
        std::vector<int32_t> keys, values;
    } cases[] = {
        {{{1, 10}, {2, 20}, {3, 30}}, {3, 2, 1}, {30, 20, 10}},
        {{{1, 10}, {20, 200}}, {20, 1}, {200, 10}},
        {{{1, 10}, {1, 20}}, {1}, {20}},
        {{}, {}, {}},
    };
    for (const Case &c : cases) {
        mapping_t *m = number_map(c.pairs);
        array_t *k = mapping_indices(m), *v = mapping_values(m);
        EXPECT_EQ(numbers_of(k), c.keys);
        EXPECT_EQ(numbers_of(v), c.values);
        free_array(k);
        free_array(v);
        free_mapping(m);
    }
}

TEST_F(MappingTest, KeyEquality) {
    float nan = std::nanf("");
    auto block = [](int type, intptr_t address) {
        svalue_t v{};
        v.type = static_cast<int16_t>(type);
        // The address is made up and must not be followed. Key equality just compares it, and
        // these values are not freed.
        v.u.refed = reinterpret_cast<refed_t *>(address);
        return v;
    };
    struct Case {
        svalue_t a, b;
        int same;
    } cases[] = {
        {num(5), num(5), 1},
        {num(5), num(6), 0},
        {real(1.0f), num(1065353216), 1},
        {num(1065353216), real(1.0f), 1},
        {real(0.0f), real(-0.0f), 1},
        {real(nan), real(nan), 0},
        {real(2.5f), real(2.5f), 1},
        // A number never equals a block whose address has the same value.
        {num(0x1230), block(T_OBJECT, 0x1230), 0},
        {block(T_ARRAY, 0x1230), num(0x1230), 0},
        {block(T_ARRAY, 0x1230), block(T_MAPPING, 0x1230), 0},
        {block(T_ARRAY, 0x1230), block(T_ARRAY, 0x1230), 1},
        {real(1.0f), block(T_OBJECT, 1065353216), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(msameval(&c.a, &c.b), c.same);
    // const0u and a plain 0 differ in what they mean to a caller but count as the same key.
    svalue_t undefined = const0u, zero = num(0);
    EXPECT_EQ(msameval(&undefined, &zero), 1);
}

TEST_F(MappingTest, FloatAndIntegerKeys) {
    mapping_t *m = allocate_mapping(0);
    put(m, real(1.0f), num(10));
    EXPECT_EQ(get(m, num(1065353216)), 10);
    // The float's entry is found by its bits, so this replaces 10 with 11 and the count stays at
    // 1.
    put(m, num(1065353216), num(11));
    EXPECT_EQ(MAP_COUNT(m), 1u);
    EXPECT_EQ(get(m, real(1.0f)), 11);

    // 0.0 and -0.0 are equal but hash apart; they meet only while the
    // table is small enough to put both hashes in one bucket.
    put(m, real(0.0f), num(20));
    svalue_t negzero = real(-0.0f), poszero = real(0.0f);
    EXPECT_NE(svalue_to_int(&negzero), svalue_to_int(&poszero));
    // With 8 buckets both zeros fall into bucket 0, and the comparison there treats them as equal.
    // In a larger table the same lookup could search another chain.
    EXPECT_EQ(get(m, real(-0.0f)), 20);

    // A NaN key never matches: every store adds an entry.
    for (int i = 0; i < 3; i++)
        put(m, real(std::nanf("")), num(i));
    // One entry for 1.0, one for 0.0 and three for the NaN stores.
    EXPECT_EQ(MAP_COUNT(m), 5u);
    walk_entries(m);
    free_mapping(m);
}

TEST_F(MappingTest, StringKeysAreSharedInTheCallersValue) {
    mapping_t *m = allocate_mapping(0);
    svalue_t key = malloced("map-key-text");
    svalue_t *slot = find_for_insert(m, &key, 1);
    *slot = num(42);
    // Insertion changes the caller's variable: its malloced text is replaced by the shared one.
    // Code that keeps a pointer to the old text across the call would be left with a stale one.
    EXPECT_EQ(key.subtype, STRING_SHARED);
    EXPECT_EQ(key.u.string, findstring("map-key-text"));
    EXPECT_EQ(SHSTR_BLOCK(key.u.string)->refs, 2u); // ours and the mapping's

    svalue_t constant{};
    constant.type = T_STRING;
    constant.subtype = STRING_CONSTANT;
    constant.u.string = "map-key-text";
    EXPECT_EQ(find_in_mapping(m, &constant)->u.number, 42);
    free_svalue(&constant, "test");

    EXPECT_EQ(find_string_in_mapping(m, "map-key-text")->u.number, 42);
    // The text lookup reports a missing key in the same way as the general one, by the address of
    // const0u.
    EXPECT_EQ(find_string_in_mapping(m, "map-key-absent-zq"), &const0u);
    release(key);
    free_mapping(m);
}

// A second insertion under the same text, whatever kind of string carries it
// and whoever else holds the text, finds the first entry.
TEST_F(MappingTest, InsertingUnderAStoredStringKeyFindsItsEntry) {
    struct Case {
        const char *what;
        std::function<svalue_t()> key;
    } cases[] = {
        {"constant", [] { return svalue_t{T_STRING, STRING_CONSTANT, 0, {.string = "again-key"}}; }},
        {"malloced, one holder", [] { return malloced("again-key"); }},
        {"shared", [] { return shared("again-key"); }},
    };
    // All nine combinations are run, since the first insertion and the second may each have to
    // convert a different kind of string.
    for (const Case &first : cases)
        for (const Case &second : cases) {
            mapping_t *m = allocate_mapping(0);
            put(m, first.key(), num(1)); // the mapping's key is then the text's only holder
            // This precondition matters: put has released its own hold, so a count of 1 here
            // belongs to the stored key. Treating a count of 1 as free to take over would damage
            // the entry.
            ASSERT_EQ(COUNTED_REF(findstring("again-key")), 1u);
            svalue_t k = second.key();
            *find_for_insert(m, &k, 1) = num(2);
            EXPECT_EQ(MAP_COUNT(m), 1u) << first.what << " then " << second.what;
            EXPECT_EQ(find_string_in_mapping(m, "again-key")->u.number, 2);
            free_svalue(&k, "test");
            free_mapping(m);
        }
}

// Lookups agree with key equality for every kind of key: a probe finds the
// stored key it equals (when both hash to one bucket) and nothing else.
TEST_F(MappingTest, LookupAgreesWithKeyEquality) {
    array_t *a = ints({1});
    mapping_t *inner = allocate_mapping(0);
    svalue_t map_key{};
    map_key.type = T_MAPPING;
    map_key.u.map = inner;
    svalue_t stored[] = {num(5), real(1.0f), real(2.5f), shared("lk-text"), arr_value(a), map_key};
    mapping_t *m = allocate_mapping(0);
    for (int i = 0; i < 6; i++)
        put(m, stored[i], num(100 + i)); // the mapping takes over each reference
    ASSERT_EQ(MAP_COUNT(m), 6u);

    // These probes borrow addresses without raising a count, so they must not be freed. The string
    // probes do own their text and are released in the loop.
    auto as = [](int type, const void *block) {
        svalue_t v{};
        v.type = static_cast<int16_t>(type);
        v.u.refed = static_cast<refed_t *>(const_cast<void *>(block));
        return v;
    };
    svalue_t probes[] = {num(5),
                         num(6),
                         num(1065353216), // 1.0's bit pattern
                         real(1.0f),
                         real(2.5f),
                         real(5.0f),
                         malloced("lk-text"),
                         malloced("lk-absent-zq"),
                         as(T_ARRAY, a),
                         as(T_MAPPING, a), // a's address under another type
                         as(T_ARRAY, inner),
                         as(T_MAPPING, inner)};
    int found = 0;
    for (svalue_t &probe : probes) {
        // The expected answer is worked out independently, by walking the chain the key hashes to
        // and applying msameval to each stored key.
        svalue_t *want = &const0u;
        bool string_probe = probe.type == T_STRING;
        svalue_t key = probe;
        // Stored string keys are shared texts, so the malloced probe is turned into its shared
        // form before hashing and comparing.
        if (string_probe) key = shared(probe.u.string); // the key it stands for
        uint32_t bucket = static_cast<uint32_t>(svalue_to_int(&key)) & m->table_size;
        for (mapping_node_t *n = m->table[bucket]; n; n = n->next)
            if (msameval(&n->values[0], &key)) want = &n->values[1];
        // The shared copy is dropped before the real lookup runs. Otherwise the absent text would
        // still be registered, and the check at the end could not tell whether the lookup had
        // added it.
        if (string_probe) release(key);
        found += want != &const0u;
        EXPECT_EQ(find_in_mapping(m, &probe), want) << type_name(probe.type) << " probe";
        if (string_probe) {
            EXPECT_EQ(probe.subtype, STRING_MALLOC) << "a lookup leaves the caller's string";
            release(probe);
        }
    }
    EXPECT_EQ(found, 7); // 5, 1.0 under both types, 2.5, the text, the two blocks
    EXPECT_EQ(findstring("lk-absent-zq"), nullptr) << "a lookup never adds a shared string";
    free_mapping(m);
}

TEST_F(MappingTest, GrowthDoublesWhenTheLoadBoundIsReached) {
    mapping_t *m = allocate_mapping(0);
    // Keys 16 apart land in buckets 0, 1, 2, ...
    for (int i = 0; i < 5; i++)
        put(m, num(16 * i), num(i));
    EXPECT_EQ(buckets(m), 8u);
    // Eight buckets allow 6 to be filled and five are in use, so one is left.
    EXPECT_EQ(m->unfilled, 1u);
    // Key 49 falls into bucket 3 beside key 48. It lengthens that chain without using up an empty
    // bucket, so growth depends on filled buckets and not on the number of entries.
    put(m, num(16 * 3 + 1), num(99)); // an occupied bucket: no change
    EXPECT_EQ(m->unfilled, 1u);
    put(m, num(16 * 5), num(5)); // the sixth empty bucket
    // The sixth filled bucket brings unfilled to 0 and the table doubles. The checks after it make
    // sure that the entries were spread over the new buckets and none was lost.
    EXPECT_EQ(buckets(m), 16u);
    walk_entries(m);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(get(m, num(16 * i)), i);
    EXPECT_EQ(get(m, num(49)), 99);
    free_mapping(m);
}

TEST_F(MappingTest, ManyEntriesStopGrowingAtTheCeiling) {
    set_max_mapping_size(200000);
    mapping_t *m = allocate_mapping(0);
    // The fixed seed gives the same keys on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<int32_t> keys;
    for (int i = 0; i < 150000; i++) {
        int32_t k = static_cast<int32_t>(rng());
        // Random keys may repeat. Skipping those already stored keeps the key list in step with
        // the entries.
        if (get(m, num(k)) != INT32_MIN) continue;
        keys.push_back(k);
        put(m, num(k), num(i));
    }
    // Close to 150000 entries share 32768 buckets, so from here on the chains grow longer instead
    // of the table.
    EXPECT_EQ(buckets(m), 32768u);
    // unfilled may be lower than the real number of empty buckets because of the load bound, but a
    // higher value would mean the counter had drifted.
    EXPECT_LE(m->unfilled, empty_buckets(m));
    walk_entries(m);
    for (int32_t k : keys)
        EXPECT_NE(get(m, num(k)), INT32_MIN);
    free_mapping(m);
}

TEST_F(MappingTest, DeleteEntries) {
    mapping_t *m = number_map({{1, 10}, {2, 20}, {20, 200}});
    // Keys 1 and 2 share bucket 0 and 20 is in bucket 1, so two of the 6 usable buckets are taken
    // and this is 4. Deletion may raise it just when a chain becomes empty.
    uint32_t unfilled = m->unfilled;
    svalue_t absent = num(77);
    mapping_delete(m, &absent);
    EXPECT_EQ(MAP_COUNT(m), 3u);
    EXPECT_EQ(m->unfilled, unfilled);

    svalue_t one = num(1), twenty = num(20);
    mapping_delete(m, &one); // bucket 0 still holds 2
    EXPECT_EQ(m->unfilled, unfilled);
    mapping_delete(m, &twenty); // bucket 1 becomes empty
    EXPECT_EQ(m->unfilled, unfilled + 1);
    EXPECT_EQ(MAP_COUNT(m), 1u);
    EXPECT_EQ(get(m, num(2)), 20);
    EXPECT_EQ(get(m, num(1)), INT32_MIN);
    free_mapping(m);
}

TEST_F(MappingTest, SizeLimitRefusesTheEntryAndChangesNothing) {
    set_max_mapping_size(3);
    mapping_t *m = number_map({{1, 1}, {2, 2}, {3, 3}});
    uint32_t unfilled = m->unfilled;
    int nodes = total_mapping_nodes;
    // The attempt is repeated so that a bucket count or a node lost on each refusal would add up
    // and show in the checks below.
    for (int i = 0; i < 10; i++) {
        svalue_t key = num(100 + 16 * i); // each in an empty bucket
        EXPECT_EQ(error_of([&] { find_for_insert(m, &key, 1); }),
                  "Mapping exceeded maximum allowed size of 3.\n");
    }
    EXPECT_EQ(m->unfilled, unfilled);
    EXPECT_EQ(MAP_COUNT(m), 3u);
    EXPECT_EQ(total_mapping_nodes, nodes);
    // An existing key may still be stored into.
    put(m, num(2), num(22));
    EXPECT_EQ(get(m, num(2)), 22);
    free_mapping(m);
}

TEST_F(MappingTest, AggregatePastTheLimitLeavesTheRestToTheUnwinding) {
    set_max_mapping_size(2);
    svalue_t big = arr_value(ints({1, 2}));
    // The count is set by hand because the four slots copy the value without raising it: four
    // slots and the test's own hold make 5.
    big.u.arr->ref = 5; // one per slot below, and ours
    svalue_t values[] = {num(1), big, num(2), big, num(3), big, shared("agg-key"), big};
    EXPECT_EQ(error_of([&] { load_mapping_from_aggregate(values, 8); }),
              "Mapping exceeded maximum allowed size of 2.\n");
    // The two pairs taken are released with the mapping and gone from their
    // slots; the two refused pairs are still held by theirs.
    EXPECT_EQ(big.u.arr->ref, 3u);
    // Slots 1 and 3 held the array. They must read as plain numbers now, or stack unwinding would
    // release the same references again.
    for (int i = 0; i < 4; i++) EXPECT_EQ(values[i].type, T_NUMBER) << i;
    for (int i = 4; i < 8; i++) free_svalue(&values[i], "test");
    EXPECT_EQ(big.u.arr->ref, 1u);
    EXPECT_EQ(findstring("agg-key"), nullptr);
    free_array(big.u.arr);
}

TEST_F(MappingTest, LockedMappingKeepsDeletedValuesUntilUnlocked) {
    array_t *held = ints({1});
    mapping_t *m = allocate_mapping(0);
    put(m, num(1), arr_value(held));
    // arr_value adds no reference, so the mapping took over the first one and this restores the
    // test's own, giving 2.
    held->ref++; // the mapping's reference
    put(m, num(2), num(2));
    svalue_t one = num(1);
    // The address of the value slot is kept, just as a reference into the mapping would keep it,
    // to see whether the slot outlives the deletion.
    svalue_t *slot = find_in_mapping(m, &one);

    m->count |= MAP_LOCKED; // as a reference into the mapping does
    svalue_t key = num(1);
    mapping_delete(m, &key);
    // The entry leaves the count and the chain at once. Just the freeing of its node and value is
    // put off.
    EXPECT_EQ(MAP_COUNT(m), 1u);
    EXPECT_EQ(get(m, num(1)), INT32_MIN);
    EXPECT_EQ(slot->type, T_ARRAY); // the referenced slot is still alive
    EXPECT_EQ(slot->u.arr, held);
    EXPECT_EQ(held->ref, 2u);
    ASSERT_NE(locked_map_nodes, nullptr);
    EXPECT_EQ(&locked_map_nodes->values[1], slot);

    // Unlocking clears the flag and frees the nodes set aside for this mapping, which drops the
    // array from 2 holds to 1.
    unlock_mapping(m);
    EXPECT_EQ(m->count & MAP_LOCKED, 0u);
    EXPECT_EQ(held->ref, 1u);
    EXPECT_EQ(locked_map_nodes, nullptr);
    free_mapping(m);
    free_array(held);
}

TEST_F(MappingTest, FreeingALockedMappingReleasesItsParkedNodes) {
    array_t *held = ints({1});
    mapping_t *m = allocate_mapping(0);
    put(m, num(5), arr_value(held));
    held->ref++;
    m->count |= MAP_LOCKED;
    svalue_t key = num(5);
    mapping_delete(m, &key);
    // No unlock comes first here, so freeing the mapping has to collect its own nodes from
    // locked_map_nodes. A leftover there would keep the array's count at 2.
    free_mapping(m);
    EXPECT_EQ(held->ref, 1u);
    EXPECT_EQ(locked_map_nodes, nullptr);
    free_array(held);
}

TEST_F(MappingTest, AddAndAbsorb) {
    struct Case {
        // On a shared key the right operand's value wins. The second row makes the right operand
        // the larger one, where starting from it and adding the left would wrongly leave 1 under
        // key 1.
        std::initializer_list<std::pair<int32_t, int32_t>> a, b, want;
    } cases[] = {
        {{{1, 1}, {2, 2}}, {{2, 20}, {3, 30}}, {{1, 1}, {2, 20}, {3, 30}}},
        {{{1, 1}}, {{1, 10}, {2, 20}, {3, 30}}, {{1, 10}, {2, 20}, {3, 30}}},
        {{}, {{4, 4}}, {{4, 4}}},
        {{{4, 4}}, {}, {{4, 4}}},
    };
    for (const Case &c : cases) {
        mapping_t *a = number_map(c.a), *b = number_map(c.b);
        mapping_t *sum = add_mapping(a, b);
        EXPECT_EQ(MAP_COUNT(sum), c.want.size());
        for (auto [k, v] : c.want)
            EXPECT_EQ(get(sum, num(k)), v);
        EXPECT_EQ(MAP_COUNT(a), c.a.size()); // operands untouched
        EXPECT_EQ(MAP_COUNT(b), c.b.size());
        walk_entries(sum);

        // Unlike add_mapping this changes the left mapping itself, which is why the untouched
        // operands are checked beforehand.
        absorb_mapping(a, b);
        EXPECT_EQ(MAP_COUNT(a), c.want.size());
        for (auto [k, v] : c.want)
            EXPECT_EQ(get(a, num(k)), v);
        // Taking a mapping into itself must neither add entries nor upset the walk over the chains
        // being read.
        absorb_mapping(a, a);
        EXPECT_EQ(MAP_COUNT(a), c.want.size());
        free_mapping(sum);
        free_mapping(a);
        free_mapping(b);
    }
}

TEST_F(MappingTest, AddPastTheLimitReleasesTheTemporaryResult) {
    set_max_mapping_size(3);
    mapping_t *a = number_map({{1, 1}, {2, 2}}), *b = number_map({{3, 3}, {4, 4}});
    // Taken after both operands exist, so an equal number after the error means the half-built sum
    // was freed.
    int before = num_mappings;
    EXPECT_EQ(error_of([&] { add_mapping(a, b); }),
              "Mapping exceeded maximum allowed size of 3.\n");
    EXPECT_EQ(num_mappings, before);
    free_mapping(a);
    free_mapping(b);
}

TEST_F(MappingTest, Composition) {
    // m * m keeps the entries whose value is a key, taking that key's value.
    mapping_t *m = number_map({{1, 2}, {2, 3}, {3, 1}, {4, 9}});
    // With 1 as the last argument the result is a new mapping, with 0 it is the left operand
    // changed in place. Key 1 has value 2, and 2 has value 3, so the product maps 1 to 3; key 4
    // drops out because 9 is no key.
    mapping_t *product = compose_mapping(m, m, 1);
    EXPECT_EQ(MAP_COUNT(product), 3u);
    EXPECT_EQ(get(product, num(1)), 3);
    EXPECT_EQ(get(product, num(2)), 1);
    EXPECT_EQ(get(product, num(3)), 2);
    EXPECT_EQ(get(product, num(4)), INT32_MIN);
    EXPECT_EQ(MAP_COUNT(m), 4u);

    // m *= m gives the same entries, in m itself.
    EXPECT_EQ(compose_mapping(m, m, 0), m);
    EXPECT_EQ(MAP_COUNT(m), 3u);
    for (int k = 1; k <= 3; k++)
        EXPECT_EQ(get(m, num(k)), get(product, num(k)));
    walk_entries(m);
    free_mapping(product);
    free_mapping(m);

    // Composing with another mapping, values looked up as its keys.
    mapping_t *names = allocate_mapping(0);
    put(names, num(1), shared("one"));
    put(names, num(2), shared("two"));
    mapping_t *words = allocate_mapping(0);
    put(words, shared("one"), num(100));
    mapping_t *c = compose_mapping(names, words, 1);
    // "two" is not a key of words, so the entry for 2 is left out.
    EXPECT_EQ(MAP_COUNT(c), 1u);
    EXPECT_EQ(get(c, num(1)), 100);
    free_mapping(c);
    free_mapping(names);
    free_mapping(words);
}

TEST_F(MappingTest, KeysOfAMappingLargerThanTheArrayLimit) {
    max_array_size = 3;
    // Four entries are allowed in the mapping but exceed the array limit of 3, so the failure
    // comes from making the result array.
    mapping_t *m = number_map({{1, 1}, {2, 2}, {3, 3}, {4, 4}});
    EXPECT_EQ(error_of([&] { mapping_indices(m); }), "Illegal array size.\n");
    EXPECT_EQ(error_of([&] { mapping_values(m); }), "Illegal array size.\n");
    free_mapping(m);
}

TEST_F(MappingTest, CopyReversesEachChain) {
    mapping_t *m = number_map({{1, 10}, {2, 20}, {3, 30}, {17, 170}});
    mapping_t *c = copyMapping(m);
    EXPECT_EQ(buckets(c), buckets(m));
    EXPECT_EQ(c->unfilled, m->unfilled);
    array_t *k = mapping_indices(c);
    // Key 17 is alone in bucket 1 and still comes first. The chain of bucket 0 reads 3, 2, 1 in
    // the original and is turned round because the copy puts each node it meets at the front.
    EXPECT_EQ(numbers_of(k), (std::vector<int32_t>{17, 1, 2, 3}));
    free_array(k);
    free_mapping(c);
    free_mapping(m);
}

TEST_F(MappingTest, TraverseVisitsEveryEntryAndStopsOnRequest) {
    mapping_t *m = number_map({{1, 10}, {2, 20}, {20, 200}});
    std::vector<int32_t> seen;
    mapTraverse(
        m,
        [](mapping_t *, mapping_node_t *n, void *extra) {
            auto *out = static_cast<std::vector<int32_t> *>(extra);
            out->push_back(n->values[0].u.number);
            // A non-zero return ends the walk. The order is 20, 2, 1, so stopping at 2 leaves 1
            // unseen.
            return n->values[0].u.number == 2 ? 1 : 0;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<int32_t>{20, 2}));
    free_mapping(m);
}

TEST_F(MappingTest, DriverBuilders) {
    mapping_t *m = allocate_mapping(0);
    array_t *a = ints({1, 2});
    add_mapping_pair(m, "number", 5);
    add_mapping_pair(m, "number", 6); // replaces
    add_mapping_string(m, "text", "hello");
    char *own = int_new_string(3);
    // Four bytes are copied so that the terminating zero comes along with the three letters.
    memcpy(own, "abc", 4);
    add_mapping_malloced_string(m, "mine", own);
    add_mapping_array(m, "list", a);
    char *sh = make_shared_string("builder-shared");
    add_mapping_shared_string(m, "shared", sh);
    EXPECT_EQ(MAP_COUNT(m), 5u);
    EXPECT_EQ(find_string_in_mapping(m, "number")->u.number, 6);
    EXPECT_STREQ(find_string_in_mapping(m, "text")->u.string, "hello");
    // The same pointer comes back, so the mapping took the block over without copying it and the
    // test must not free it.
    EXPECT_EQ(find_string_in_mapping(m, "mine")->u.string, own);
    // The array and shared string builders add a hold of their own, unlike the malloced one, so
    // the caller keeps its reference and gives it up at the end.
    EXPECT_EQ(a->ref, 2u);
    EXPECT_EQ(SHSTR_BLOCK(sh)->refs, 2u);
    // The key texts hold no reference of their own once stored.
    EXPECT_EQ(SHSTR_BLOCK(findstring("number"))->refs, 1u);
    free_mapping(m);
    EXPECT_EQ(a->ref, 1u);
    // The mapping was the last holder of the key text, so freeing the mapping also removes it from
    // the shared strings.
    EXPECT_EQ(findstring("number"), nullptr);
    free_array(a);
    free_string(sh);
}

} // namespace
