// The status efuns against the system's own figures.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "tests/unit/object_fixture.h"
#include "values/mapping.h"

void f_rusage();

namespace {

using object_test::ObjectTest;

int64_t own_user_ms() {
    struct rusage r;
    getrusage(RUSAGE_SELF, &r);
    return int64_t(r.ru_utime.tv_sec) * 1000 + r.ru_utime.tv_usec / 1000;
}

// The times are milliseconds: the efun's user time lies between two readings
// taken around it. The process first works until it has used some time, so
// that seconds or microseconds could not pass for milliseconds.
TEST_F(ObjectTest, RusageTimesAreMilliseconds) {
    volatile uint64_t work = 0;
    while (own_user_ms() < 20)
        for (int i = 0; i < 100000; i++)
            work = work + uint64_t(i);
    int64_t before = own_user_ms();
    f_rusage();
    int64_t after = own_user_ms();
    ASSERT_EQ(sp->type, T_MAPPING);
    svalue_t *utime = find_string_in_mapping(sp->u.map, "utime");
    svalue_t *stime = find_string_in_mapping(sp->u.map, "stime");
    ASSERT_EQ(utime->type, T_NUMBER);
    ASSERT_EQ(stime->type, T_NUMBER);
    EXPECT_GE(utime->u.number, before);
    EXPECT_LE(utime->u.number, after);
    EXPECT_GE(stime->u.number, 0);
    pop_stack();
}

} // namespace
