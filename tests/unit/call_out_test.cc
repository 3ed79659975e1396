// Call-outs on the wheel: due times across many seconds (the driver's clock
// set behind real time, so that one pass catches up second by second),
// huge delays, removal and lookup by name and by handle, errors inside
// calls, arguments, command givers, function pointers and the reports.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "driver/call_out.h"
#include "driver/command_giver.h"
#include "interpreter/funptr_call.h"
#include "values/array.h"
#include "values/outbuffer.h"
#include "tests/unit/test_asm.h"

namespace {

using asm_test::Code;
using asm_test::ProgramBuilder;
using asm_test::TestObject;

// What one call saw when it ran.
struct tick_t {
    int64_t time;
    int arg; // the number passed, or -1 for the undefined zero, -2 otherwise
    object_t *current;
    object_t *giver;
};
std::vector<tick_t> ticks;
// When set, the call with this argument schedules tick(0) with delay 0.
int reschedule_on = -99;

// Stands in for an efun of one argument: records the call and returns 0.
void record_tick() {
    int arg = -2;
    if (sp->type == T_NUMBER) arg = sp->subtype == NUMBER_UNDEFINED ? -1 : sp->u.number;
    ticks.push_back({current_time, arg, current_object, command_giver});
    if (arg == reschedule_on) {
        svalue_t name = svalue_t{T_STRING, STRING_CONSTANT, 0, {.string = "tick"}};
        svalue_t zero = svalue_t{T_NUMBER, 0, 0, {.number = 0}};
        new_call_out(current_object, &name, 0, 1, &zero);
    }
    pop_stack();
    push_number(0);
}

class CallOut : public asm_test::Machine {
  protected:
    void SetUp() override {
        Machine::SetUp();
        ticks.clear();
        reschedule_on = -99;
        efuns.set(F_COPY, record_tick);
        ProgramBuilder b("obj/timer.c");
        b.declare("tick", 1, 0).declare("boom", 0, 0);
        b.code("tick").local(0).efun(F_COPY, 1).op(F_POP).ret0();
        b.code("boom").one().zero().op(F_DIVIDE).ret();
        prog = b.build();
        a.emplace(prog, "obj/timer");
        b2.emplace(prog, "obj/other");
        saved_time = current_time;
        now = get_current_time();
        current_time = now;
    }
    void TearDown() override {
        remove_all_call_out(a->ob);
        remove_all_call_out(b2->ob);
        set_command_giver(nullptr);
        clear_ret();
        a.reset();
        b2.reset();
        free_prog(prog, 1);
        current_time = saved_time;
        Machine::TearDown();
    }

    // Schedules `fun` of ob with delay, and the number arg when it is not
    // -1000; returns the handle.
    int schedule(object_t *ob, const char *fun, int delay, int arg = -1000) {
        svalue_t name{T_STRING, STRING_CONSTANT, 0, {.string = fun}};
        svalue_t v{T_NUMBER, 0, 0, {.number = arg}};
        return new_call_out(ob, &name, delay, arg == -1000 ? 0 : 1, &v);
    }
    // Runs one pass, its messages kept in log.
    void pass() {
        testing::internal::CaptureStderr();
        call_out();
        log = testing::internal::GetCapturedStderr();
    }
    std::vector<int> args_seen() const {
        std::vector<int> v;
        for (const tick_t &t : ticks)
            v.push_back(t.arg);
        return v;
    }
    static int pending() {
        int n = 0;
        array_t *info = get_all_call_outs();
        n = int(info->size);
        free_array(info);
        return n;
    }

    asm_test::EfunTable efuns;
    program_t *prog = nullptr;
    std::optional<TestObject> a, b2;
    int64_t saved_time = 0, now = 0;
    std::string log;
};

TEST_F(CallOut, OnePassCatchesUpSecondBySecond) {
    int64_t start = now - 100;
    current_time = start;
    struct Case {
        int delay, arg;
        int64_t due; // seconds after start
    } cases[] = {
        {70, 1, 70}, {5, 2, 5},   {5, 3, 5},   {-3, 4, 0}, // a negative delay counts as 0
        {0, 5, 0},   {32, 6, 32}, {64, 7, 64}, {31, 8, 31}, {33, 9, 33},
    };
    for (const Case &c : cases) {
        int handle = schedule(a->ob, "tick", c.delay, c.arg);
        EXPECT_EQ(find_call_out_by_handle(a->ob, handle), c.due) << "delay " << c.delay;
        EXPECT_EQ(handle & 31, int((start + c.due) % 32)) << "the slot is in the low bits";
    }
    pass();
    // In due order; calls due at the same moment in the order they were made.
    EXPECT_EQ(args_seen(), (std::vector<int>{4, 5, 2, 3, 8, 6, 9, 7, 1}));
    for (const tick_t &t : ticks) {
        for (const Case &c : cases)
            if (c.arg == t.arg) {
                EXPECT_EQ(t.time, start + c.due) << "arg " << t.arg;
            }
        EXPECT_EQ(t.current, a->ob);
    }
    EXPECT_GE(current_time, now);
    EXPECT_LE(current_time, get_current_time()) << "the clock never runs ahead of real time";
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(a->ob->ref, 1u) << "every call let go of its object";
}

TEST_F(CallOut, LaterCallsWaitForTheirSecond) {
    schedule(a->ob, "tick", 0, 1);
    int later = schedule(a->ob, "tick", 70, 2);
    pass();
    EXPECT_EQ(args_seen(), (std::vector<int>{1}));
    EXPECT_EQ(find_call_out_by_handle(a->ob, later), int(70 - (current_time - now)));
    // A call made with delay 0 while its slot is being run runs in that pass.
    reschedule_on = 3;
    schedule(a->ob, "tick", 0, 3);
    pass();
    EXPECT_EQ(args_seen(), (std::vector<int>{1, 3, 0}));
    EXPECT_EQ(ticks[2].time, ticks[1].time);
}

TEST_F(CallOut, HugeDelaysAndClocksDoNotOverflow) {
    // Far beyond 32 bits of seconds, and delays up to the largest int.
    for (int64_t clock : {now, int64_t(INT32_MAX) - 3, int64_t(5000000000)}) {
        current_time = clock;
        for (int delay : {INT32_MAX, INT32_MAX - 31, 1000000000, 31, 32}) {
            SCOPED_TRACE(testing::Message() << "clock " << clock << ", delay " << delay);
            int handle = schedule(a->ob, "tick", delay);
            EXPECT_GT(handle, 0);
            EXPECT_EQ(handle & 31, int((clock + delay) % 32));
            EXPECT_EQ(find_call_out_by_handle(a->ob, handle), delay);
            EXPECT_EQ(remove_call_out_by_handle(a->ob, handle), delay);
        }
    }
    EXPECT_EQ(pending(), 0);
}

TEST_F(CallOut, RemovalKeepsTheOtherDueTimes) {
    // Three calls of one slot, one, two and three turns apart.
    int h3 = schedule(a->ob, "tick", 3, 1);
    int h35 = schedule(a->ob, "tick", 35, 2);
    int h67 = schedule(a->ob, "tick", 67, 3);
    schedule(a->ob, "boom", 10);
    EXPECT_EQ(remove_call_out_by_handle(a->ob, h35), 35);
    EXPECT_EQ(find_call_out_by_handle(a->ob, h3), 3);
    EXPECT_EQ(find_call_out_by_handle(a->ob, h67), 67) << "its delta absorbed the removed one's";
    EXPECT_EQ(remove_call_out_by_handle(a->ob, h35), -1) << "not pending any more";

    // By name: the first in slot order, then the next; the handles of the
    // same function pick exactly their call.
    EXPECT_EQ(find_call_out(a->ob, "boom"), 10);
    EXPECT_EQ(remove_call_out(a->ob, "tick"), 3);
    EXPECT_EQ(find_call_out_by_handle(a->ob, h3), -1);
    EXPECT_EQ(remove_call_out(a->ob, "tick"), 67);
    EXPECT_EQ(remove_call_out(a->ob, "tick"), -1);
    EXPECT_EQ(find_call_out(a->ob, "no_such"), -1);
    EXPECT_EQ(find_call_out(nullptr, "boom"), -1);
    EXPECT_EQ(remove_call_out(b2->ob, "boom"), -1) << "another object's call is not its own";
    EXPECT_EQ(remove_call_out(a->ob, "boom"), 10);
}

// A handle is a serial number: another object that guesses it can neither
// see nor cancel the call.
TEST_F(CallOut, HandlesReachOnlyTheirOwnersCalls) {
    int h = schedule(a->ob, "tick", 40, 1);
    EXPECT_EQ(find_call_out_by_handle(b2->ob, h), -1);
    EXPECT_EQ(remove_call_out_by_handle(b2->ob, h), -1);
    EXPECT_EQ(find_call_out_by_handle(nullptr, h), -1);
    EXPECT_EQ(find_call_out_by_handle(a->ob, h), 40);

    // A function pointer's call belongs to the pointer's owner.
    current_object = b2->ob;
    funptr_t *f = make_efun_funp(F_COPY, nullptr);
    current_object = nullptr;
    svalue_t fv{T_FUNCTION, 0, 0, {.fp = f}};
    svalue_t arg{T_NUMBER, 0, 0, {.number = 9}};
    int hp = new_call_out(a->ob, &fv, 20, 1, &arg);
    free_funp(f);
    EXPECT_EQ(find_call_out_by_handle(a->ob, hp), -1);
    EXPECT_EQ(remove_call_out_by_handle(b2->ob, hp), 20);
    EXPECT_EQ(remove_call_out_by_handle(a->ob, h), 40);
}

TEST_F(CallOut, ErrorsAreReportedAndThePassGoesOn) {
    uint32_t refs = a->ob->ref;
    schedule(a->ob, "tick", 0, 1);
    schedule(a->ob, "boom", 0);
    schedule(a->ob, "#init", 0);
    schedule(a->ob, "tick", 0, 2);
    // The call of a destructed object is dropped without a word.
    schedule(b2->ob, "tick", 0, 3);
    b2->ob->flags |= O_DESTRUCTED;
    // A pass that starts on an exhausted budget still runs its calls: each
    // gets a budget of its own.
    eval_cost = 0;
    pass();
    b2->ob->flags &= ~O_DESTRUCTED;
    EXPECT_EQ(args_seen(), (std::vector<int>{1, 2}));
    EXPECT_NE(log.find("*Division by zero\n"), std::string::npos) << log;
    EXPECT_NE(log.find("*Illegal function name\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("tick"), std::string::npos) << "the dropped call said nothing";
    EXPECT_EQ(a->ob->ref, refs) << "the failed calls let go of their object";
    EXPECT_EQ(b2->ob->ref, 1u);
    EXPECT_EQ(csp, control_stack - 1);
    EXPECT_EQ(cgsp, 0) << "the command givers are restored";
}

TEST_F(CallOut, ArgumentsAndCommandGivers) {
    TestObject giver(prog, "obj/giver"), thing(prog, "obj/thing");
    set_command_giver(giver.ob);
    svalue_t name{T_STRING, STRING_CONSTANT, 0, {.string = "tick"}};
    svalue_t args[1];
    // Arguments move into the call: here an object destructed before it runs.
    thing.ob->ref++;
    args[0] = svalue_t{T_OBJECT, 0, 0, {.ob = thing.ob}};
    new_call_out(a->ob, &name, 0, 1, args);
    set_command_giver(nullptr);
    schedule(a->ob, "tick", 0, 5); // made with no command giver
    thing.ob->flags |= O_DESTRUCTED;
    pass();
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0].arg, -1) << "a destructed object arrives as the undefined zero";
    EXPECT_EQ(ticks[0].giver, giver.ob) << "the command giver of the scheduling";
    EXPECT_EQ(ticks[1].giver, nullptr) << "none, and the object takes no commands";
    EXPECT_EQ(thing.ob->ref, 1u);
    EXPECT_EQ(command_giver, nullptr);

    // A command giver that is gone gives way to the object, or to the bottom
    // of its shadow chain, when that takes commands.
    ticks.clear();
    set_command_giver(giver.ob);
    schedule(b2->ob, "tick", 0, 6);
    schedule(a->ob, "tick", 0, 7);
    set_command_giver(nullptr);
    giver.ob->flags |= O_DESTRUCTED;
    a->ob->flags |= O_ENABLE_COMMANDS;
    b2->ob->set_shadowing(a->ob);
    pass();
    b2->ob->set_shadowing(nullptr);
    a->ob->flags &= ~O_ENABLE_COMMANDS;
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0].giver, a->ob) << "the shadow's call: the object it shadows";
    EXPECT_EQ(ticks[1].giver, a->ob);
    EXPECT_EQ(giver.ob->ref, 1u);
    thing.ob->flags &= ~O_DESTRUCTED;
    giver.ob->flags &= ~O_DESTRUCTED;
}

TEST_F(CallOut, FunctionPointersRunInTheirOwner) {
    current_object = a->ob;
    array_t *bound = allocate_array(1);
    bound->item[0] = svalue_t{T_NUMBER, 0, 0, {.number = 11}};
    svalue_t bound_v{T_ARRAY, 0, 0, {.arr = bound}};
    funptr_t *f = make_efun_funp(F_COPY, &bound_v);
    free_array(bound);
    current_object = nullptr;
    svalue_t fv{T_FUNCTION, 0, 0, {.fp = f}};
    new_call_out(b2->ob, &fv, 0, 0, nullptr);
    pass();
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].arg, 11);
    EXPECT_EQ(ticks[0].current, a->ob) << "the pointer's owner, not the scheduler";
    EXPECT_EQ(f->hdr.ref, 1u) << "the call let go of the pointer";

    // A call of a pointer whose owner is gone is dropped.
    new_call_out(b2->ob, &fv, 0, 0, nullptr);
    a->ob->flags |= O_DESTRUCTED;
    pass();
    a->ob->flags &= ~O_DESTRUCTED;
    EXPECT_EQ(ticks.size(), 1u);
    free_funp(f);
    EXPECT_EQ(a->ob->ref, 1u);
}

TEST_F(CallOut, InfoUsageAndClearingUp) {
    TestObject gone(prog, "obj/gone"), giver(prog, "obj/giver");
    current_object = a->ob;
    funptr_t *f = make_efun_funp(F_COPY, nullptr);
    current_object = nullptr;
    svalue_t fv{T_FUNCTION, 0, 0, {.fp = f}};
    new_call_out(b2->ob, &fv, 3, 0, nullptr);
    free_funp(f);
    schedule(b2->ob, "tick", 1, 1);
    schedule(gone.ob, "tick", 2, 2);
    set_command_giver(giver.ob);
    schedule(b2->ob, "boom", 4);
    set_command_giver(nullptr);
    gone.ob->flags |= O_DESTRUCTED;

    array_t *info = get_all_call_outs();
    ASSERT_EQ(info->size, 3u) << "the destructed object's call is left out";
    struct Expect {
        object_t *ob;
        const char *fun;
        int left;
    } expect[] = {{b2->ob, "tick", 1}, {a->ob, "<function>", 3}, {b2->ob, "boom", 4}};
    // In slot order, which is due order here unless the slots wrap.
    for (const Expect &e : expect) {
        bool seen = false;
        for (uint32_t i = 0; i < info->size; i++) {
            array_t *entry = info->item[i].u.arr;
            ASSERT_EQ(entry->size, 3u);
            if (entry->item[2].u.number != e.left) continue;
            seen = true;
            EXPECT_EQ(entry->item[0].u.ob, e.ob);
            EXPECT_STREQ(entry->item[1].u.string, e.fun);
        }
        EXPECT_TRUE(seen) << e.fun;
    }
    free_array(info);

    outbuffer_t out;
    outbuf_zero(&out);
    int bytes = print_call_out_usage(&out, 0);
    EXPECT_GT(bytes, 0);
    EXPECT_NE(std::string(out.buffer).find("(current length 4)\n"), std::string::npos)
        << out.buffer;
    EXPECT_EQ(print_call_out_usage(&out, 1), bytes);
    EXPECT_NE(std::string(out.buffer).find("Call out information:\n---------------------\n"
                                           "Number of allocated call outs: "),
              std::string::npos);
    EXPECT_NE(std::string(out.buffer).find("Current length: 4\n"), std::string::npos);
    free_malloc_string(out.buffer);

    // The clean-up drops the destructed object's call and the command giver
    // that went, and keeps the rest.
    giver.ob->flags |= O_DESTRUCTED;
    uint32_t giver_refs = giver.ob->ref;
    reclaim_call_outs();
    EXPECT_EQ(gone.ob->ref, 1u);
    EXPECT_EQ(giver.ob->ref, giver_refs - 1);
    EXPECT_EQ(print_call_out_usage(nullptr, -1), bytes);
    EXPECT_EQ(pending(), 3);
    EXPECT_EQ(find_call_out(b2->ob, "boom"), 4);

    // Removing an object's calls takes those of its function pointers too.
    remove_all_call_out(a->ob);
    EXPECT_EQ(pending(), 2);
    remove_all_call_out(b2->ob);
    EXPECT_EQ(pending(), 0);
    gone.ob->flags &= ~O_DESTRUCTED;
    giver.ob->flags &= ~O_DESTRUCTED;
}

} // namespace
