// Object names, the name table, object records, and the path check that
// every load passes.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "driver/paths.h"
#include "values/array.h"
#include "values/outbuffer.h"
#include "tests/unit/object_fixture.h"
#include "tests/unit/driver_fixture.h"

void f_memory_info();

namespace {

using object_test::ObjectTest;

// ==== Names ====

using StripName = driver_test::DriverTest;

TEST_F(StripName, Normalises) {
    struct name_case {
        const char *in, *out;
    };
    const name_case cases[] = {
        {"/std/room.c", "std/room"},
        {"std/room", "std/room"},
        {"///std//room", "std/room"},
        {"std///room.c", "std/room"},
        {"room.c.c", "room"},
        {".c", ".c"},
        {"x.c", "x"},
        {"/.c", ".c"},
        {"a.cc", "a.cc"},
        {"dir/.c", "dir/"},
        {"", ""},
        {"////", ""},
        {"clone#12", "clone#12"},
        {"a/b/", "a/b/"},
        {"c.c.c.c", "c"},
        {"ab.c", "ab"},
    };
    for (const name_case &c : cases) {
        char buf[64];
        EXPECT_TRUE(strip_name(c.in, buf, sizeof buf)) << c.in;
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST_F(StripName, RefusesWhatDoesNotFitInsteadOfCuttingIt) {
    char buf[8]; // room for 7 characters
    EXPECT_TRUE(strip_name("/abcdefg", buf, sizeof buf));
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_FALSE(strip_name("abcdefgh", buf, sizeof buf));
    EXPECT_STREQ(buf, "");
    // The limit counts the normalised text: collapsed slashes do not count,
    // a ".c" still to be removed does.
    EXPECT_TRUE(strip_name("a////b///c", buf, sizeof buf));
    EXPECT_STREQ(buf, "a/b/c");
    EXPECT_FALSE(strip_name("abcdef.c", buf, sizeof buf));
}

// ==== Path check ====

using LegalPath = driver_test::DriverTest;

TEST_F(LegalPath, RefusesWhatCouldLeaveTheMudlib) {
    struct path_case {
        const char *path;
        int legal;
    };
    const path_case cases[] = {
        {"std/room.c", 1}, {".", 1},           {"a/.", 1},    {".a", 1},      {"..b", 1},
        {"a/..b/c", 1},    {"a/.hidden/x", 1}, {"x..", 1},    {"", 1},        {"..", 0},
        {"../x", 0},       {"a/../x", 0},      {"a/..", 0},   {"./x", 0},     {"a/./x", 0},
        {"/std/room", 0},  {"x#1", 0},         {"a/b#/c", 0}, {"a//../b", 0}, {"a/.//b", 0},
    };
    for (const path_case &c : cases)
        EXPECT_EQ(legal_path(c.path), c.legal) << c.path;
    EXPECT_EQ(legal_path(nullptr), 0);
}

// ==== Name table ====

TEST_F(ObjectTest, EnteredObjectsAreFoundByNameAndLeaveAgain) {
    object_t *a = make_live("std/a");
    object_t *b = make_live("std/b");
    EXPECT_EQ(lookup_object_hash("std/a"), a);
    EXPECT_EQ(lookup_object_hash("std/b"), b);
    EXPECT_EQ(lookup_object_hash("std/c"), nullptr);
    EXPECT_EQ(lookup_object_hash("std/a/"), nullptr);
    EXPECT_EQ(objs_in_table, 2);
    remove_object_hash(a);
    EXPECT_EQ(lookup_object_hash("std/a"), nullptr);
    EXPECT_EQ(lookup_object_hash("std/b"), b);
    EXPECT_EQ(objs_in_table, 1);
    remove_object_hash(b);
    obj_list = nullptr;
    drop(a);
    drop(b);
}

TEST_F(ObjectTest, ALookupMovesItsHitToTheFrontOfTheChain) {
    start(1); // one chain holds every name
    std::vector<object_t *> obs;
    for (const char *n : {"one", "two", "three"})
        obs.push_back(make_live(n));
    ASSERT_EQ(obj_table[0], obs[2]); // entered at the head
    long probes = obj_probes, searches = obj_searches;
    EXPECT_EQ(lookup_object_hash("one"), obs[0]);
    EXPECT_EQ(obj_probes - probes, 3);
    EXPECT_EQ(obj_searches - searches, 1);
    EXPECT_EQ(obj_table[0], obs[0]);
    EXPECT_EQ(obs[0]->next_hash, obs[2]);
    EXPECT_EQ(obs[2]->next_hash, obs[1]);
    probes = obj_probes;
    EXPECT_EQ(lookup_object_hash("one"), obs[0]);
    EXPECT_EQ(obj_probes - probes, 1);
    for (object_t *ob : obs) {
        remove_object_hash(ob);
        drop(ob);
    }
    EXPECT_EQ(obj_table[0], nullptr);
}

TEST_F(ObjectTest, PlaceholdersGoToTheEndOfTheirChain) {
    start(1);
    object_t *a = make_live("a");
    object_t *p = make("b");
    p->flags = O_PRECOMPILED;
    enter_object_hash_at_end(p);
    object_t *c = make_live("c");
    EXPECT_EQ(obj_table[0], c);
    EXPECT_EQ(c->next_hash, a);
    EXPECT_EQ(a->next_hash, p);
    // A placeholder may share its name with the object loaded for it.
    object_t *b = make_live("b");
    EXPECT_EQ(lookup_object_hash("b"), b);
    for (object_t *ob : {a, b, c, p}) {
        remove_object_hash(ob);
        drop(ob);
    }
}

TEST_F(ObjectTest, TableInconsistenciesAreFatal) {
    object_t *a = make_live("dup");
    object_t *b = make("dup");
    EXPECT_DEATH(enter_object_hash(b), "Duplicate object \"/dup\" in object hash table");
    // The master and the simul_efun object may be shadowed by a new copy.
    master_ob = a;
    enter_object_hash(b);
    EXPECT_EQ(lookup_object_hash("dup"), b);
    master_ob = nullptr;
    object_t *c = make("dup");
    EXPECT_DEATH(remove_object_hash(a), "Remove object \"/dup\": found a different object!");
    EXPECT_DEATH(remove_object_hash(c), "Remove object \"/dup\": found a different object!");
    remove_object_hash(b);
    remove_object_hash(a);
    for (object_t *ob : {a, b, c})
        drop(ob);
}

// The table's own bytes are its chain heads, one pointer each; the configured
// size is rounded up to a power of two.
TEST_F(ObjectTest, TheTableBytesFollowTheRoundedSize) {
    static_assert(sizeof(object_t *) == 8, "the byte counts below are for 8-byte pointers");
    const std::pair<int, int> sizes[] = {
        {0, 8}, {1, 8}, {2, 16}, {3, 32}, {1000, 8192}, {1024, 8192}, {1025, 16384},
    };
    for (auto [configured, bytes] : sizes) {
        start(configured);
        EXPECT_EQ(show_otable_status(nullptr, -1), bytes) << configured << " chains";
    }
}

TEST_F(ObjectTest, StatusText) {
    start(1000);
    object_t *a = make_live("x");
    outbuffer_t out;
    outbuf_zero(&out);
    // 1024 heads of 8 bytes, and the entries' names ("x" and its end); the
    // record itself is the object count's.
    EXPECT_EQ(show_otable_status(&out, 0), 8194);
    EXPECT_STREQ(out.buffer, "Obj table overhead:\t\t    8192     8194\n");
    FREE_MSTR(out.buffer);

    outbuf_zero(&out);
    show_otable_status(&out, 1);
    std::string text = out.buffer;
    FREE_MSTR(out.buffer);
    EXPECT_EQ(text.rfind("Object name hash table status:\n------------------------------\n"
                         "Average hash chain length:             0.00\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\nExternal lookups (succeeded):    "), std::string::npos) << text;
    remove_object_hash(a);
    obj_list = nullptr;
    drop(a);
}

TEST_F(ObjectTest, TheTableCountsEachEntrysNameOnce) {
    int table = show_otable_status(nullptr, -1); // the empty table's heads
    object_t *a = make_live("room/a");
    object_t *b = make_live("obj/b#17");
    EXPECT_EQ(show_otable_status(nullptr, -1), table + 7 + 9);
    // Taken out and entered again under a new name, as a virtual object is.
    remove_object_hash(b);
    EXPECT_EQ(show_otable_status(nullptr, -1), table + 7);
    set_object_name(b, make_object_name("virtual/thing"));
    enter_object_hash(b);
    EXPECT_EQ(show_otable_status(nullptr, -1), table + 7 + 14);
    for (object_t *ob : {a, b})
        remove_object_hash(ob);
    EXPECT_EQ(show_otable_status(nullptr, -1), table);
    obj_list = nullptr;
    drop(a);
    drop(b);
}

// memory_info() without an argument: each object adds its record, its
// variables and its name, each counted once.
TEST_F(ObjectTest, TheOwnCountGrowsByWhatAnObjectHolds) {
    auto own_count = [] {
        st_num_arg = 0;
        f_memory_info();
        int32_t n = sp->u.number;
        sp--;
        return n;
    };
    int32_t before = own_count();
    std::vector<object_t *> obs;
    for (const char *name : {"bench/four_vars#1", "bench/four_vars#22", "bench/four_vars#333"}) {
        object_t *ob = get_empty_object(4, name);
        enter_object_hash(ob);
        obs.push_back(ob);
    }
    int32_t per_record = static_cast<int32_t>(sizeof(object_t) + 4 * sizeof(svalue_t));
    EXPECT_EQ(own_count() - before, 3 * per_record + (18 + 19 + 20));
    for (object_t *ob : obs) {
        remove_object_hash(ob);
        drop(ob);
    }
    EXPECT_EQ(own_count(), before);
}

// A total that a script number cannot hold shows as the largest one, never
// as a negative number.
TEST_F(ObjectTest, TheOwnCountSaturates) {
    int64_t saved = total_array_size;
    total_array_size = int64_t(9500) * int64_t(array_block_size(15000));
    st_num_arg = 0;
    f_memory_info();
    EXPECT_EQ(sp->u.number, INT32_MAX);
    sp--;
    total_array_size = saved;
}

// ==== Records ====

using ObjectRecord = driver_test::DriverTest;

// Every clone pays for each byte of the record: a field added or widened
// without need shows here.
TEST_F(ObjectRecord, HasNoHolesOn64BitHosts) {
    if (sizeof(void *) != 8) GTEST_SKIP() << "layout checked on 64-bit hosts";
    EXPECT_EQ(sizeof(object_t), 104u);
    EXPECT_EQ(offsetof(object_t, variables), sizeof(object_t));
}

// The rarely used fields cost a clone nothing until one is set; the side
// record they then live in is counted with the object and freed with it
// (the sanitizer build checks that it is).
TEST_F(ObjectTest, TheSideRecordIsMadeOnDemandCountedAndFreed) {
    object_t *a = make("a", 1), *b = make("b", 1);
    int before = tot_alloc_object_size;
    a->set_shadowing(nullptr);
    a->set_interactive(nullptr);
    EXPECT_EQ(a->aux, nullptr); // clearing an unset field makes no record
    EXPECT_EQ(a->shadowing(), nullptr);
    EXPECT_EQ(a->sent(), nullptr);
    EXPECT_EQ(a->living_name(), nullptr);

    a->set_shadowing(b);
    b->set_shadowed(a);
    ASSERT_NE(a->aux, nullptr);
    EXPECT_EQ(a->shadowing(), b);
    EXPECT_EQ(b->shadowed(), a);
    EXPECT_EQ(a->shadowed(), nullptr);
    EXPECT_EQ(tot_alloc_object_size - before, static_cast<int>(2 * sizeof(object_aux_t)));

    // Cleared again, the record stays until the object goes.
    a->set_shadowing(nullptr);
    b->set_shadowed(nullptr);
    EXPECT_NE(a->aux, nullptr);
    EXPECT_EQ(a->shadowing(), nullptr);
    a->aux_record().replaced_program = make_object_name("std/room");
    drop(a);
    drop(b);
}

TEST_F(ObjectTest, ARecordCanHoldItsNameInItsOwnBlock) {
    int before = tot_alloc_object_size;
    object_t *ob = get_empty_object(2, "bench/four_vars#12");
    ASSERT_NE(ob->name, nullptr);
    EXPECT_STREQ(ob->name, "bench/four_vars#12");
    EXPECT_EQ(ob->name, reinterpret_cast<char *>(&ob->variables[2])); // behind the variables
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(ob->variables[i].subtype, NUMBER_UNDEFINED);
    // The object count holds the record and its variables; the name is the
    // name table's.
    EXPECT_EQ(tot_alloc_object_size - before,
              static_cast<int>(sizeof(object_t) + 2 * sizeof(svalue_t)));
    drop(ob);

    // Renamed, the record's own copy is left alone and the new one is freed
    // with the record (the sanitizer build checks both).
    object_t *renamed = get_empty_object(0, "x");
    set_object_name(renamed, make_object_name("somewhere/else"));
    EXPECT_STREQ(renamed->name, "somewhere/else");
    set_object_name(renamed, make_object_name("again"));
    drop(renamed);
}

TEST_F(ObjectTest, NewRecordsAreUndefinedAndCounted) {
    int before = tot_alloc_object_size;
    object_t *ob = make("rec", 3);
    EXPECT_EQ(ob->ref, 1u);
    EXPECT_EQ(ob->swap_num, -1);
    EXPECT_EQ(ob->flags, 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(ob->variables[i].type, T_NUMBER);
        EXPECT_EQ(ob->variables[i].subtype, NUMBER_UNDEFINED);
    }
    EXPECT_EQ(tot_alloc_object, objects_before + 1);
    EXPECT_EQ(tot_alloc_object_size - before,
              static_cast<int>(sizeof(object_t) + 3 * sizeof(svalue_t)));
    ob->ref++;
    drop(ob); // one reference left
    EXPECT_EQ(tot_alloc_object, objects_before + 1);
    free_object(ob, "test");
}

TEST_F(ObjectTest, FreeingALiveOrListedRecordIsFatal) {
    object_t *ob = make_live("alive");
    EXPECT_DEATH(free_object(ob, "tester"),
                 "Object 0x[0-9a-f]+ /alive ref count 0, but not destructed \\(from tester\\)");
    ob->flags |= O_DESTRUCTED;
    EXPECT_DEATH(free_object(ob, "tester"), "Freeing object /alive but name still in name table");
    remove_object_hash(ob);
    obj_list = nullptr;
    free_object(ob, "test");

    object_t *gone = make("gone");
    gone->ref = 0;
    EXPECT_DEATH(free_object(gone, "tester"), "/gone has no reference left \\(from tester\\)");
    gone->ref = 1;
    drop(gone);
}

TEST_F(ObjectTest, DanglingRecordsLeaveTheirListWhenFreed) {
    object_t *a = make("a"), *b = make("b"), *c = make("c");
    for (object_t *ob : {a, b, c}) {
        ob->flags |= O_DESTRUCTED;
        ob->next_all = obj_list_dangling;
        obj_list_dangling = ob;
        tot_dangling_object++;
    }
    free_object(b, "test"); // the middle one
    EXPECT_EQ(obj_list_dangling, c);
    EXPECT_EQ(c->next_all, a);
    EXPECT_EQ(tot_dangling_object, 2);
    free_object(c, "test");
    free_object(a, "test");
    EXPECT_EQ(obj_list_dangling, nullptr);
    EXPECT_EQ(tot_dangling_object, 0);
}

} // namespace
