// The small system helpers: the date text, processor time, the random
// numbers, the working directory and the memory estimate of plain values.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

#include "base/clock.h"
#include "base/current_dir.h"
#include "base/random.h"
#include "base/config.h"
#include "driver/data_size.h"
#include "driver/load_object.h"
#include "values/object.h"
#include "values/stralloc.h"
#include "tests/unit/driver_fixture.h"

namespace {

using SystemUtils = driver_test::DriverTest;

// Checks small helpers against known values, ranges or the C library's own answer. Several of them
// read process-wide state: the time zone, the clock variable and the configured reset period. A
// test that sets such state saves the old value first and puts it back as its last step.
TEST_F(SystemUtils, TimeStringIsTheCtimeForm) {
    const char *old_tz = getenv("TZ");
    // setenv may invalidate the pointer getenv returned, so the text is copied first. Afterwards
    // old_tz only tells a TZ that was set, even to nothing, from one that was absent.
    std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_STREQ(time_string(0), "Thu Jan  1 00:00:00 1970\n");
    EXPECT_STREQ(time_string(1700000000), "Tue Nov 14 22:13:20 2023\n");
    EXPECT_STREQ(time_string(-1), "Wed Dec 31 23:59:59 1969\n");
    EXPECT_EQ(std::string(time_string(INT32_MAX)).size(), 25u) << "24 characters and a newline";
    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(SystemUtils, ProcessorTime) {
    unsigned long sec = 99999, usec = 99999;
    ASSERT_EQ(get_cpu_times(&sec, &usec), 1);
    // Each part is below 1000000, so a sum such as 700000 + 600000 = 1300000 is accepted without a
    // carry into sec.
    EXPECT_LT(usec, 2000000u) << "two microsecond parts, not carried";
    EXPECT_LT(sec, 99999u);
}

TEST_F(SystemUtils, RandomNumbersStayInRange) {
    seed_random(42);
    for (int n : {-5, 0})
        EXPECT_EQ(random_number(n), 0) << n;
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(random_number(1), 0);
    bool seen[7] = {};
    for (int i = 0; i < 1000; i++) {
        int r = random_number(7);
        // These must be ASSERTs: r indexes seen below, and a value outside 0 to 6 would write past
        // the array.
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 7);
        seen[r] = true;
    }
    // With 1000 even draws, the chance of missing one of the seven values is negligible.
    for (bool s : seen)
        EXPECT_TRUE(s);
    int big = random_number(INT_MAX);
    EXPECT_GE(big, 0);
    EXPECT_LT(big, INT_MAX);
}

TEST_F(SystemUtils, CurrentDirectory) {
    char buf[4096], small[2];
    get_current_dir(buf, sizeof buf);
    char expected[4096];
    ASSERT_NE(getcwd(expected, sizeof expected), nullptr);
    EXPECT_STREQ(buf, expected);
    // Two bytes hold one character and the terminator, so the test must run in a directory other
    // than the root.
    get_current_dir(small, sizeof small);
    EXPECT_STREQ(small, "") << "a directory that does not fit";
}

TEST_F(SystemUtils, EstimatesOfPlainValues) {
    init_constant_values();
    svalue_t n{T_NUMBER, 0, 0, {.number = 123}};
    svalue_t f{T_REAL, 0, 0, {.real = 1.5f}};
    svalue_t s{T_STRING, STRING_CONSTANT, 0, {.string = "abcd"}};
    EXPECT_EQ(svalue_size(&n), 0u);
    EXPECT_EQ(svalue_size(&f), 0u);
    // Four characters and the terminator; the number and the float add nothing.
    EXPECT_EQ(svalue_size(&s), 5u);
}

// The next reset: a given time, held to the record's 32 unsigned bits, or
// one picked from the second half of the reset period.
TEST_F(SystemUtils, NextResetTimes) {
    object_t ob{};
    int64_t saved_time = current_time;
    int32_t saved_period = config_int[CFG_TIME_TO_RESET - BASE_CONFIG_INT];
    current_time = 1700000000;
    struct Case {
        int64_t when;
        uint32_t stored;
    } cases[] = {{current_time + 60, uint32_t(current_time + 60)},
                 {current_time + INT32_MAX, uint32_t(current_time + INT32_MAX)},
                 {int64_t(UINT32_MAX) + 10, uint32_t(UINT32_MAX)},
                 {current_time + INT32_MIN, 0u}};
    // 1700000000 + INT32_MAX is 3847483647, which fits 32 unsigned bits but not signed ones. Past
    // UINT32_MAX the time is held at that limit, and the negative sum of the last case becomes 0.
    for (const Case &c : cases) {
        set_next_reset(&ob, c.when);
        EXPECT_EQ(ob.next_reset, c.stored) << c.when;
    }
    // A period of 1800 gives delays from 900 to 1799; the full period itself is excluded.
    config_int[CFG_TIME_TO_RESET - BASE_CONFIG_INT] = 1800;
    for (int i = 0; i < 200; i++) {
        pick_next_reset(&ob);
        ASSERT_GE(ob.next_reset, uint32_t(current_time + 900));
        ASSERT_LE(ob.next_reset, uint32_t(current_time + 1799));
    }
    config_int[CFG_TIME_TO_RESET - BASE_CONFIG_INT] = saved_period;
    current_time = saved_time;
}

} // namespace
