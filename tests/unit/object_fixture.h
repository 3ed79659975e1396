// Hand-made object records for the object-core tests (no compiler needed):
// a fresh name table, strings, and helpers that make and release objects.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/config.h"
#include "driver/destruct.h"
#include "values/object.h"
#include "driver/object_table.h"
#include "interpreter/frame.h"
#include "values/stralloc.h"
#include "values/value_stack.h"
#include "tests/unit/driver_fixture.h"

namespace object_test {

class ObjectTest : public driver_test::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        start(driver_test::TEST_OBJECT_TABLE_SIZE);
    }

    // An empty name table of table_size chains.
    void start(int table_size) {
        config_int[CFG_OBJECT_TABLE_SIZE - BASE_CONFIG_INT] = table_size;
        init_otable();
        objects_before = tot_alloc_object;
        bytes_before = tot_alloc_object_size;
    }

    // Every record a test made is freed again.
    void TearDown() override {
        EXPECT_EQ(tot_alloc_object, objects_before);
        EXPECT_EQ(tot_alloc_object_size, bytes_before);
    }

    // A record named name, not in any list.
    static object_t *make(const std::string &name, int num_variables = 0) {
        object_t *ob = get_empty_object(num_variables);
        ob->name = make_object_name(name);
        return ob;
    }
    // A live object: in the name table and on obj_list.
    static object_t *make_live(const std::string &name) {
        object_t *ob = make(name);
        ob->next_all = obj_list;
        obj_list = ob;
        enter_object_hash(ob);
        return ob;
    }
    // Frees a record that is in no list.
    static void drop(object_t *ob) {
        ob->flags |= O_DESTRUCTED;
        free_object(ob, "test");
    }

    int objects_before = 0, bytes_before = 0;
};

} // namespace object_test
