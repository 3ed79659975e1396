// The save syntax at the level of values: the writer's order and limits, and
// the reader's release of everything it built when text is refused (the
// fixture checks that no array or mapping outlives a test).
#include "driver/save_format.h"

#include <string>

#include "tests/unit/container_fixture.h"

namespace {

using namespace container_test;

class SaveFormat : public ContainerTest {
  protected:
    void SetUp() override {
        ContainerTest::SetUp();
        strings_before = allocd_strings;
    }
    void TearDown() override {
        EXPECT_EQ(allocd_strings, strings_before);
        ContainerTest::TearDown();
    }
    int strings_before = 0;
};

std::string text_of(const svalue_t &v) {
    size_t size = svalue_save_size(&v);
    std::string out(size - 1, '\0');
    char *end = out.data();
    save_svalue(&v, &end);
    EXPECT_EQ(size_t(end - out.data()), size - 1);
    return out;
}

svalue_t map_value(mapping_t *m) {
    svalue_t v{};
    v.type = T_MAPPING;
    v.u.map = m;
    return v;
}

TEST_F(SaveFormat, MappingsAreWrittenFromTheLastBucketEachChainFromItsHead) {
    mapping_t *m = allocate_mapping(0);
    // Numbers 1..3 share bucket 0 (new entries go to a chain's head); 16 and
    // 32 are alone in buckets 1 and 2.
    for (int32_t k : {1, 2, 3, 16, 32}) {
        svalue_t key = num(k);
        *find_for_insert(m, &key, 1) = num(0);
    }
    svalue_t v = map_value(m);
    EXPECT_EQ(text_of(v), "([32:0,16:0,3:0,2:0,1:0,])");
    release(v);
}

TEST_F(SaveFormat, RefusedTextReleasesWhatWasBuilt) {
    const char *texts[] = {
        "({({1,2,}),({\"abc\",}),({1x,}),})",   // a bad number deep inside
        "([\"a\":({\"b\",}),\"c\":(/1,]),])",   // a bad class after a finished entry
        "({\"one\",\"two\",(q,})",               // a general error after strings
    };
    for (const char *t : texts) {
        svalue_t v;
        EXPECT_NE(restore_svalue(t, &v), 0) << t;
        EXPECT_EQ(v.type, T_NUMBER) << t;
        EXPECT_EQ(v.u.number, 0) << t;
    }
}

TEST_F(SaveFormat, LimitsRaisedWhileBuildingReleaseThePartialValue) {
    set_max_mapping_size(2);
    svalue_t v;
    EXPECT_EQ(error_of([&] { restore_svalue("({\"x\",([1:\"a\",2:\"b\",3:\"c\",]),})", &v); }),
              "Mapping exceeded maximum allowed size of 2.\n");
    EXPECT_EQ(v.type, T_NUMBER);
    set_max_mapping_size(15000);
    max_array_size = 2;
    EXPECT_EQ(error_of([&] { restore_svalue("({\"y\",({1,2,3,}),})", &v); }),
              "Illegal array size.\n");
}

TEST_F(SaveFormat, SafeRestoreKeepsTheOldValueOnError) {
    svalue_t v = malloced("old");
    EXPECT_EQ(safe_restore_svalue("({1,2})", &v), RESTORE_ERR_ARRAY);
    EXPECT_STREQ(v.u.string, "old");
    EXPECT_EQ(safe_restore_svalue("\"new\"", &v), 0);
    EXPECT_STREQ(v.u.string, "new");
    release(v);
}

TEST_F(SaveFormat, MapKeysAreSharedStrings) {
    svalue_t v;
    ASSERT_EQ(restore_svalue("([\"key\":\"value\",])", &v), 0);
    mapping_node_t *n = nullptr;
    for (uint32_t b = 0; b <= v.u.map->table_size && !n; b++)
        n = v.u.map->table[b];
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->values[0].subtype, STRING_SHARED);
    EXPECT_EQ(n->values[1].subtype, STRING_MALLOC);
    release(v);
}

// A value that holds one array many times over at every level: its text
// would be astronomically long, yet a bounded count returns at once.
TEST_F(SaveFormat, ABoundedSizeStopsEarlyOnSharedContainers) {
    array_t *level = ints({1});
    for (int depth = 0; depth < 12; depth++) {
        array_t *up = int_allocate_empty_array(50);
        for (int i = 0; i < 50; i++) {
            up->item[i] = arr_value(level);
            level->ref++;
        }
        free_array(level);
        level = up;
    }
    svalue_t v = arr_value(level);
    size_t size = svalue_save_size(&v, 10000);
    EXPECT_GT(size, 10000u);
    EXPECT_LT(size, 20000u);
    release(v);
}

TEST_F(SaveFormat, RoundTripsOfBuiltValues) {
    array_t *inner = ints({-1, 2147483647, INT32_MIN});
    array_t *outer = int_allocate_empty_array(4);
    outer->item[0] = arr_value(inner);
    outer->item[1] = malloced("q\"uo\\te\nnew\rcr");
    outer->item[2] = real(-1234.5f);
    outer->item[3] = shared("");
    svalue_t v = arr_value(outer);
    std::string text = text_of(v);
    EXPECT_EQ(text, "({({-1,2147483647,-2147483648,}),\"q\\\"uo\\\\te\rnew\\\rcr\","
                    "-1234.500000,\"\",})");
    svalue_t back;
    ASSERT_EQ(restore_svalue(text.c_str(), &back), 0);
    EXPECT_EQ(text_of(back), text);
    EXPECT_STREQ(back.u.arr->item[1].u.string, "q\"uo\\te\nnew\rcr");
    release(back);
    release(v);
}

} // namespace
