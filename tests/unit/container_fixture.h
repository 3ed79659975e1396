// Shared set-up and small value builders for the container tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/errors.h"
#include "values/array.h"
#include "values/buffer.h"
#include "interpreter/error_context.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/svalue.h"
#include "values/value_stack.h"
#include "tests/unit/driver_fixture.h"

namespace container_test {

inline void set_max_mapping_size(int n) {
    config_int[CFG_MAX_MAPPING_SIZE - BASE_CONFIG_INT] = n;
}

// The shared fresh state; every block a test makes is counted.
class ContainerTest : public driver_test::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        arrays_before = num_arrays;
        array_bytes_before = total_array_size;
        mappings_before = num_mappings;
        mapping_bytes_before = total_mapping_size;
        nodes_before = total_mapping_nodes;
        sp_before = sp;
    }
    // Every block a test made is released again, and the stack is as it was.
    void TearDown() override {
        EXPECT_EQ(num_arrays, arrays_before);
        EXPECT_EQ(total_array_size, array_bytes_before);
        EXPECT_EQ(num_mappings, mappings_before);
        EXPECT_EQ(total_mapping_size, mapping_bytes_before);
        EXPECT_EQ(total_mapping_nodes, nodes_before);
        EXPECT_EQ(sp, sp_before);
    }

    int arrays_before = 0;
    int64_t array_bytes_before = 0;
    int mappings_before = 0, nodes_before = 0;
    int64_t mapping_bytes_before = 0;
    svalue_t *sp_before = nullptr;
};

inline svalue_t num(int32_t n) {
    svalue_t v{};
    v.type = T_NUMBER;
    v.u.number = n;
    return v;
}

inline svalue_t real(float f) {
    svalue_t v{};
    v.type = T_REAL;
    v.u.real = f;
    return v;
}

// A shared string value holding one new reference.
inline svalue_t shared(const char *text) {
    svalue_t v{};
    v.type = T_STRING;
    v.subtype = STRING_SHARED;
    v.u.string = make_shared_string(text);
    return v;
}

// A private malloced string value.
inline svalue_t malloced(const char *text) {
    size_t n = strlen(text);
    char *s = int_new_string(n);
    memcpy(s, text, n + 1);
    svalue_t v{};
    v.type = T_STRING;
    v.subtype = STRING_MALLOC;
    v.u.string = s;
    return v;
}

inline svalue_t arr_value(array_t *a) {
    svalue_t v{};
    v.type = T_ARRAY;
    v.u.arr = a;
    return v;
}

// A new array of numbers with one reference.
inline array_t *ints(std::initializer_list<int32_t> items) {
    array_t *a = int_allocate_empty_array(static_cast<int>(items.size()));
    int i = 0;
    for (int32_t n : items)
        a->item[i++] = num(n);
    return a;
}

// The items of an array of numbers; a non-number item shows as INT32_MIN.
inline std::vector<int32_t> numbers_of(const array_t *a) {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < a->size; i++)
        out.push_back(a->item[i].type == T_NUMBER ? a->item[i].u.number : INT32_MIN);
    return out;
}

// The string items of an array, as texts.
inline std::vector<std::string> strings_of(const array_t *a) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < a->size; i++)
        out.emplace_back(a->item[i].type == T_STRING ? a->item[i].u.string : "<not a string>");
    return out;
}

inline void release(svalue_t v) {
    free_svalue(&v, "test");
}

// The message of the run-time error that f raises, without its leading "*".
template <class F> std::string error_of(F &&f) {
    try {
        f();
    } catch (const error_unwind &) {
        return error_text[0] == '*' ? error_text + 1 : error_text;
    }
    return "(no error)";
}

} // namespace container_test
