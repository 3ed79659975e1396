// The heart-beat list: intervals, removal while a cycle runs, the listing
// with hidden objects, the status text; and the load averages.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <string>
#include <vector>

#include "driver/backend.h"
#include "driver/startup.h"
#include "values/array.h"
#include "values/outbuffer.h"
#include "tests/unit/object_fixture.h"
#include "tests/unit/driver_fixture.h"

namespace {

class HeartBeatTest : public object_test::ObjectTest {
  protected:
    void TearDown() override {
        for (object_t *ob : made) {
            set_heart_beat(ob, 0);
            drop(ob);
        }
        EXPECT_EQ(num_hb_objs, 0);
        ObjectTest::TearDown();
    }
    object_t *ob(const std::string &name) {
        made.push_back(make(name));
        return made.back();
    }
    std::vector<object_t *> list() const {
        std::vector<object_t *> v;
        for (int i = 0; i < num_hb_objs; i++)
            v.push_back(heart_beats[i].ob);
        return v;
    }
    std::vector<object_t *> made;
};

TEST_F(HeartBeatTest, IntervalsFollowTheRequest) {
    object_t *a = ob("a");
    struct step {
        int to;
        int result;
        int interval; // query_heart_beat afterwards
    };
    // Each request in turn on the same object.
    const step steps[] = {
        {0, 0, 0},                    // not on the list: nothing to remove
        {-1, 1, 1},                   // negative adds with interval 1
        {-5, 0, 1},                   // and is refused once it is on
        {2, 1, 2},                    // positive sets the interval
        {40000, 1, 40000},            // kept whole, not cut to 16 bits
        {0, 1, 0},                    // removed
        {0, 0, 0},         {3, 1, 3}, // positive adds too
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.to);
        EXPECT_EQ(set_heart_beat(a, s.to), s.result);
        EXPECT_EQ(query_heart_beat(a), s.interval);
        EXPECT_EQ((a->flags & O_HEART_BEAT) != 0, s.interval != 0);
    }
    EXPECT_EQ(heart_beats[0].heart_beat_ticks, 3);
}

TEST_F(HeartBeatTest, DestructedObjectsGetNone) {
    object_t *a = ob("a");
    a->flags |= O_DESTRUCTED;
    EXPECT_EQ(set_heart_beat(a, 1), 0);
    EXPECT_EQ(num_hb_objs, 0);
}

TEST_F(HeartBeatTest, TheListGrowsInOrderOfRegistration) {
    std::vector<object_t *> obs;
    for (int i = 0; i < 70; i++) {
        obs.push_back(ob("o" + std::to_string(i)));
        ASSERT_EQ(set_heart_beat(obs.back(), 1), 1);
    }
    EXPECT_EQ(num_hb_objs, 70);
    EXPECT_EQ(max_heart_beats % HEART_BEAT_CHUNK, 0);
    EXPECT_EQ(list(), obs);
    set_heart_beat(obs[10], 0);
    obs.erase(obs.begin() + 10);
    EXPECT_EQ(list(), obs);
}

TEST_F(HeartBeatTest, RemovalDuringACycleNeitherSkipsNorRepeats) {
    // With entries a..e and the cycle at c (index 2, 5 to do), removing each
    // one in turn leaves the cursor on the entry just visited, so the cycle
    // goes on with the one after c.
    struct removal_case {
        int removed;
        int index_after, to_do_after;
        const char *next; // the entry the cycle visits next
    };
    const removal_case cases[] = {
        {0, 1, 4, "d"}, // before the cursor
        {2, 1, 4, "d"}, // the entry being visited (its own heart_beat)
        {3, 2, 4, "e"}, // after the cursor: d is skipped because it is gone
        {4, 2, 4, "d"}, // the last one
    };
    for (const removal_case &c : cases) {
        SCOPED_TRACE(c.removed);
        std::vector<object_t *> obs;
        for (const char *n : {"a", "b", "c", "d", "e"}) {
            obs.push_back(ob(n));
            set_heart_beat(obs.back(), 1);
        }
        num_hb_to_do = 5;
        heart_beat_index = 2;
        set_heart_beat(obs[c.removed], 0);
        EXPECT_EQ(heart_beat_index, c.index_after);
        EXPECT_EQ(num_hb_to_do, c.to_do_after);
        EXPECT_STREQ(heart_beats[heart_beat_index + 1].ob->name, c.next);
        // An object added during the cycle is not visited by it.
        object_t *late = ob("late");
        set_heart_beat(late, 1);
        EXPECT_EQ(num_hb_to_do, c.to_do_after);
        num_hb_to_do = heart_beat_index = 0;
        for (object_t *o : obs)
            set_heart_beat(o, 0);
        set_heart_beat(late, 0);
    }
}

TEST_F(HeartBeatTest, ListingLeavesOutHiddenObjectsOnly) {
    // An empty list gives the empty array.
    array_t *none = get_heart_beats();
    EXPECT_EQ(none->size, 0u);
    free_array(none);

    object_t *a = ob("a"), *h = ob("h"), *c = ob("c");
    for (object_t *o : {a, h, c})
        set_heart_beat(o, 1);
    h->flags |= O_HIDDEN;
    // No master: valid_hide refuses, and the walk goes on past h.
    array_t *v = get_heart_beats();
    ASSERT_EQ(v->size, 2u);
    EXPECT_EQ(v->item[0].u.ob, a);
    EXPECT_EQ(v->item[1].u.ob, c);
    EXPECT_EQ(a->ref, 2u);
    free_array(v);
    EXPECT_EQ(a->ref, 1u);
}

TEST_F(HeartBeatTest, StatusText) {
    object_t *a = ob("a");
    set_heart_beat(a, 1);
    int calls = num_hb_calls;
    perc_hb_probes = 37.5f;
    outbuffer_t out;
    outbuf_zero(&out);
    EXPECT_EQ(heart_beat_status(&out, 1), 0);
    std::string expected = "Heart beat information:\n-----------------------\n"
                           "Number of objects with heart beat: 1, starts: " +
                           std::to_string(calls) +
                           "\nPercentage of HB calls completed last time: 37.50\n";
    EXPECT_EQ(std::string(out.buffer), expected);
    FREE_MSTR(out.buffer);
    perc_hb_probes = 100.0f;
}

// The main loop's wait ends when the next heart beat is due, however late
// the alarm is: an alarm between the test of the flag and the wait cannot
// make a heart beat wait for the 60-second timeout.
[[noreturn]] void wait_ends_at_the_heart_beat() {
    bool before = ms_until_heart_beat() == -1 && main_loop_wait_ms() == 60000;
    call_heart_beat(); // arms the alarm and the deadline
    int64_t wait = main_loop_wait_ms();
    bool bounded = wait > HEART_BEAT_INTERVAL_MS - 200 && wait <= HEART_BEAT_INTERVAL_MS;
    // The alarm is blocked, as if it came late: the deadline alone makes the
    // wait 0 once it has passed.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarm, nullptr);
    constexpr long sleep_ms = HEART_BEAT_INTERVAL_MS + 100;
    timespec sleep_for{sleep_ms / 1000, sleep_ms % 1000 * 1000000L};
    while (nanosleep(&sleep_for, &sleep_for) == -1 && errno == EINTR) {
    }
    bool due = !heart_beat_flag && ms_until_heart_beat() == 0 && main_loop_wait_ms() == 0;
    heart_beat_flag = 1;
    bool flagged = main_loop_wait_ms() == 0;
    _exit(before && bounded && due && flagged ? 0 : 1);
}

using HeartBeatClock = driver_test::DriverTest;

TEST_F(HeartBeatClock, TheWaitEndsAtTheNextHeartBeat) {
    EXPECT_EXIT(wait_ends_at_the_heart_beat(), testing::ExitedWithCode(0), "");
}

using LoadAverage = driver_test::DriverTest;

TEST_F(LoadAverage, StartsNearZeroAndDecaysOverTime) {
    EXPECT_EXIT(
        {
            init_consts();
            current_time = 1700000000;
            // The first update measures from the epoch: almost 0.
            update_load_av();
            update_compile_av(5000);
            bool near_zero = load_av < 1e-6 && compile_av < 1e-4;
            std::string text = query_load_av();
            // 900 commands within one second: c = exp(-1/900).
            for (int i = 0; i < 900; i++)
                update_load_av();
            current_time++;
            update_load_av();
            double c = exp(-1 / 900.0);
            bool one_second = std::fabs(load_av - (1 - c) * 901) < 1e-6;
            // Updates in the same second only accumulate.
            double before = load_av;
            update_load_av();
            bool same_second = load_av == before;
            _exit(near_zero && one_second && same_second && text == "0.00 cmds/s, 0.00 comp lines/s"
                      ? 0
                      : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
