// The object listing that other efuns build on (hidden objects, the
// callback) and the statistics of the living-name table.
#include <gtest/gtest.h>

#include <string>

#include "driver/backend.h"
#include "driver/environment.h"
#include "driver/living_names.h"
#include "values/outbuffer.h"
#include "tests/unit/object_fixture.h"

namespace {

using object_test::ObjectTest;

// Joins the names from get_objects with single spaces in list order, so a test can compare one
// string such as "viewer c b a". An empty list gives an empty string, and so does a size left at
// -1, as the loop then makes no pass.
std::string listed(int (*callback)(object_t *, void *), void *data) {
    object_t **list;
    int size = -1;
    get_objects(&list, &size, callback, data);
    std::string names;
    for (int i = 0; i < size; i++)
        names += std::string(names.empty() ? "" : " ") + list[i]->name;
    // The names must be copied before this pop, because the list points into the block on the
    // stack.
    pop_stack(); // the list's block
    return names;
}

int named_b(object_t *ob, void *data) {
    return ob->name[0] == *static_cast<const char *>(data);
}

TEST_F(ObjectTest, ListingLeavesOutHiddenObjectsAndAsksTheCallback) {
    object_t *a = make_live("a"), *b = make_live("b"), *c = make_live("c");
    object_t *viewer = make_live("viewer");
    current_object = viewer;
    EXPECT_EQ(listed(nullptr, nullptr), "viewer c b a") << "newest first";
    c->flags |= O_HIDDEN;
    // The flag is set directly on the object, so num_hidden is set by hand as well; both are put
    // back before the objects are destructed.
    num_hidden = 1;
    EXPECT_EQ(listed(nullptr, nullptr), "viewer b a") << "no master: hidden objects stay hidden";
    viewer->flags |= O_HIDDEN;
    EXPECT_EQ(listed(nullptr, nullptr), "viewer c b a") << "a hidden object sees them";
    char wanted = 'b';
    EXPECT_EQ(listed(named_b, &wanted), "b");
    c->flags &= ~O_HIDDEN;
    viewer->flags &= ~O_HIDDEN;
    num_hidden = 0;
    current_object = nullptr;
    for (object_t *ob : {a, b, c, viewer})
        destruct_object(ob);
    remove_destructed_objects();
}

TEST_F(ObjectTest, LivingNameStatistics) {
    object_t *a = make("a"), *b = make("b");
    int before = num_living_names;
    set_living_name(a, "stat_one");
    set_living_name(b, "stat_two");
    set_living_name(b, "stat_three"); // replaces b's name
    // Three calls name two objects, so the count grows by 2: "stat_three" takes the place of
    // "stat_two".
    EXPECT_EQ(num_living_names, before + 2);
    outbuffer_t out;
    outbuf_zero(&out);
    stat_living_objects(&out);
    outbuf_fix(&out);
    char expected[200];
    // The average is worked out from the same two counters as they stand after the report, so it
    // fits whatever searches were made before.
    snprintf(expected, sizeof expected,
             "Hash table of living objects:\n-----------------------------\n"
             "%d living named objects, average search length: %4.2f\n\n",
             before + 2, static_cast<double>(search_length) / static_cast<double>(num_searches));
    EXPECT_STREQ(out.buffer, expected);
    FREE_MSTR(out.buffer);
    remove_living_name(a);
    remove_living_name(b);
    EXPECT_EQ(num_living_names, before);
    EXPECT_EQ(a->living_name(), nullptr);
    drop(a);
    drop(b);
}

} // namespace
