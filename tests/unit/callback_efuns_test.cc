// The efuns that call script callbacks leave nothing behind when a callback
// fails: every array, mapping and string they made is released by the
// error's unwinding, whichever efun and whichever step it was. And the limits
// that hold for the mappings they build.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/unit/vyn_run.h"

namespace {

class CallbackEfuns : public VynRunTest {};

struct counts {
    int arrays, mappings, strings;
    bool operator==(const counts &) const = default;
    friend std::ostream &operator<<(std::ostream &os, const counts &c) {
        return os << c.arrays << " arrays, " << c.mappings << " mappings, " << c.strings
                  << " strings";
    }
};

counts now() {
    return {num_arrays, num_mappings, allocd_strings};
}

TEST_F(CallbackEfuns, AFailingCallbackLeavesNothingBehind) {
    // Each expression fails in a callback after its efun has made its
    // temporaries; z is 0.
    const char *cases[] = {
        "map(({ 1, 2, z }), (: 10 / $1 :))",
        "map(\"abc\", (: 10 / ($1 - 'c') :))",
        "filter(({ 1, 2, z }), (: 10 / $1 :))",
        "filter(\"abc\", (: 10 / ($1 - 'c') :))",
        "map(([ 1: 1, 2: z, 3: 3 ]), (: 10 / $2 :))",
        "filter(([ 1: 1, 2: z, 3: 3 ]), (: 10 / $2 :))",
        "unique_array(({ \"a\", \"b\", z }), (: 10 / sizeof($1) :))",
        "unique_mapping(({ z, \"a\", \"b\" }), (: 10 / sizeof($1) :))",
        "allocate_mapping(({ \"a\", \"b\", z }), (: 10 / sizeof($1) :))",
        "sort_array(({ 3, 1, z, 2 }), (: 10 / $2 :))",
        // the failure inside a nested call of the same efun
        "map(({ 1, 2 }), (: map(({ $1, z }), (: 10 / $1 :)) :))",
        "sort_array(({ 3, 1, 2 }), (: sort_array(({ $1, z }), (: 10 / $1 :)) && 0 :))",
    };
    for (const char *expr : cases) {
        compiled_t r = compile(std::string("int z;\n"
                                           "string f() { return catch(") +
                               expr + "); }\n");
        ASSERT_NE(r.prog, nullptr) << r.messages;
        object_t *ob = make_object(r.prog);
        // A first call settles what the program keeps (shared names, the
        // apply cache); the second must give back all it took.
        EXPECT_EQ(call(ob, "f"), "\"*Division by zero\\n\"") << expr;
        counts before = now();
        EXPECT_EQ(call(ob, "f"), "\"*Division by zero\\n\"") << expr;
        EXPECT_EQ(now(), before) << expr;
    }
}

TEST_F(CallbackEfuns, OnlyUniqueMappingPassesTheMaximumMappingSize) {
    config_int[CFG_MAX_MAPPING_SIZE - BASE_CONFIG_INT] = 10;
    EXPECT_EQ(run("int f() { return sizeof(unique_mapping(allocate(25, (: $1 :)), (: $1 :))); }"),
              "25");
    EXPECT_EQ(run("int f() { return unique_mapping(allocate(25, (: $1 :)), (: $1 :))[24][0]; }"),
              "24");
    const char *limited[] = {
        "allocate_mapping(allocate(11, (: $1 :)), 0)",
        "allocate_mapping(allocate(11, (: $1 :)), allocate(11))",
        "allocate_mapping(allocate(11, (: $1 :)), (: $1 :))",
    };
    for (const char *expr : limited)
        EXPECT_EQ(run(std::string("mixed f() { return ") + expr + "; }"),
                  "error: *Mapping exceeded maximum allowed size of 10.\n")
            << expr;
    EXPECT_EQ(run("int f() { return sizeof(allocate_mapping(allocate(10, (: $1 :)), 0)); }"), "10");
}

} // namespace
