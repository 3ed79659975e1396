// Swapping: the swap file's blocks and free list, programs and line-number
// tables going out and coming back unnoticed, what is never swapped, write
// failures, and the reset, clean-up and swap scan on its schedule.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "base/clock.h"
#include "driver/destruct.h"
#include "driver/swap.h"
#include "driver/swap_file.h"
#include "interpreter/trace.h"
#include "values/outbuffer.h"
#include "tests/unit/vyn_run.h"

namespace {

// Each test's clock starts here. Due times and idle times are offsets from it, and a test moves
// time on by assigning current_time rather than by waiting.
constexpr int64_t NOW = 1700000000;

class SwapTest : public VynRunTest {
  protected:
    void SetUp() override {
        VynRunTest::SetUp();
        // Both idle limits are 60 seconds, so an object that live() leaves idle for its default
        // 100 seconds is past them, and one idle for 10 is not.
        time_to_swap = 60;
        time_to_clean_up = 60;
        config_int[CFG_TIME_TO_RESET - BASE_CONFIG_INT] = 1800;
        current_time = NOW;
        // With the next scan time at zero, a test's first scan() is due at once.
        next_scan_time = 0;
    }

    void TearDown() override {
        // Back in memory and out of the file before the records go.
        for (object_t *ob : objects_) {
            // A swapped object's prog is null and its program exists only in the swap file, so it
            // has to be read back before its block is given up and before unlink_swap_file()
            // below.
            if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
            remove_swap_file(ob);
            ob->flags &= ~(O_CLONE | O_HEART_BEAT);
        }
        obj_list = nullptr;
        VynRunTest::TearDown();
        unlink_swap_file();
        time_to_swap = time_to_clean_up = 0;
        config_int[CFG_TIME_TO_RESET - BASE_CONFIG_INT] = 0;
        next_scan_time = next_address_server_retry = 0;
    }

    // Puts the objects on obj_list in this order, idle for `idle` seconds.
    void live(std::initializer_list<object_t *> obs, int idle = 100) {
        // link is the address of the pointer to fill next: first obj_list itself, then the
        // next_all of the object just added. With no objects, obj_list ends up null.
        object_t **link = &obj_list;
        for (object_t *ob : obs) {
            *link = ob;
            link = &ob->next_all;
            // The idle time is counted back from current_time at this call. A test that moves the
            // clock and wants the same idle times again has to call live() again.
            ob->time_of_ref = static_cast<uint32_t>(current_time - idle);
        }
        *link = nullptr;
    }

    // A call before next_scan_time does nothing, so a test that scans twice has to move
    // current_time on in between.
    static void scan() { look_for_objects_to_swap(); }

    // Hands the compile's reference of ob's program to ob, as loading does,
    // so that ob is the program's only user.
    object_t *sole(object_t *ob) {
        // The entry leaves programs_ together with the reference it stood for, so that reference
        // is not given up a second time. A program that is not listed keeps its count.
        auto it = std::find(programs_.begin(), programs_.end(), ob->prog);
        if (it != programs_.end()) {
            programs_.erase(it);
            free_prog(ob->prog, 1);
        }
        return ob;
    }
    object_t *sole_object(const std::string &src, const std::string &name) {
        return sole(make_object(compile_ok(src, name + ".c"), name.c_str()));
    }

    static std::string stats() {
        outbuffer_t out;
        outbuf_zero(&out);
        print_swap_stats(&out);
        // The buffer is null when nothing was printed. Otherwise this function owns it, so the
        // text is copied before the buffer is freed.
        std::string s = out.buffer ? out.buffer : "";
        if (out.buffer) FREE_MSTR(out.buffer);
        return s;
    }
};

// ==== The swap file ====

std::string read_block(int32_t loc) {
    char *block;
    // swap_in() allocates the block and returns the length of its data, without the 4-byte length
    // stored in front. The caller frees the block.
    int32_t n = swap_in(&block, loc);
    std::string s(block, static_cast<size_t>(n));
    xfree(block);
    return s;
}

int32_t write_block(const std::string &data) {
    // Going in as -1, loc asks for new room, and swap_out() puts the block's offset in it. A
    // refused write leaves it at -1.
    int32_t loc = -1;
    EXPECT_EQ(swap_out(data.data(), static_cast<int32_t>(data.size()), &loc), 1);
    return loc;
}

TEST_F(SwapTest, TheFileReusesFreedRoomAndShrinksFromItsEnd) {
    EXPECT_NE(stats().find("No swap file\n"), std::string::npos);
    int32_t a = write_block(std::string(10, 'a'));
    int32_t b = write_block(std::string(20, 'b'));
    int32_t c = write_block(std::string(30, 'c'));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 14); // each block: a 4-byte length, then the data
    EXPECT_EQ(c, 38);
    // The three blocks take 14, 24 and 34 bytes, so they start at 0, 14 and 38, and the used part
    // of the file ends at 72.
    EXPECT_EQ(last_data, 72);
    EXPECT_EQ(read_block(b), std::string(20, 'b'));

    // A hole is filled first fit, from its front.
    free_swap(b, 20);
    // The hole runs from 14 to 38. This block takes 4 + 2 = 6 bytes at its front and leaves 18
    // bytes free from offset 20.
    int32_t small = write_block("xy");
    EXPECT_EQ(small, b);
    EXPECT_EQ(read_block(small), "xy");
    EXPECT_EQ(read_block(c), std::string(30, 'c'));
    // The rest of the hole (24 - 6 bytes) and neighbours merge into one.
    free_swap(a, 10);
    // The length passed is that of the data alone; the 4 bytes in front are freed with it. Now 0
    // to 14, 14 to 20 and 20 to 38 are all free and touch, which makes one stretch of 38 bytes.
    free_swap(small, 2);
    ASSERT_NE(swap_free, nullptr);
    EXPECT_EQ(swap_free->start, 0);
    EXPECT_EQ(swap_free->length, 38);
    EXPECT_EQ(swap_free->next, nullptr);
    EXPECT_NE(stats().find("Freed bytes:                 38 (1 chunks)\n"), std::string::npos)
        << stats();

    // Freeing the last block frees everything before it that is free too:
    // the next block is written at the start again.
    free_swap(c, 30);
    // The last block, 38 to 72, joins the free stretch before it, so the end of the used part
    // drops from 72 to 0 and no free-list entry is left.
    EXPECT_EQ(last_data, 0);
    EXPECT_EQ(swap_free, nullptr);
    // The list is empty, yet 72 bytes are reported: room that the file still has past last_data
    // counts as one more chunk.
    EXPECT_NE(stats().find("Freed bytes:                 72 (1 chunks)\n"), std::string::npos)
        << "the file's unused tail";
    EXPECT_EQ(write_block("again"), 0);
}

// With time_to_swap at zero, swap_out() returns 0 before it touches the location, and no swap file
// is created.
TEST_F(SwapTest, NothingIsWrittenWhenSwappingIsOff) {
    time_to_swap = 0;
    int32_t loc = -1;
    EXPECT_EQ(swap_out("data", 4, &loc), 0);
    EXPECT_EQ(loc, -1);
    EXPECT_NE(stats().find("No swap file\n"), std::string::npos);
}

// ==== Programs ====

const char *base_source = R"(
int counter = 5;
string label = "base";
int bump() { return ++counter; }
)";

// f reaches into many parts of the program block: inherited and own functions, a class, string
// constants and a mapping. A part that came back wrong from the file would show in its result.
const char *top_source = R"(
inherit "swap_base";
class pair { int left; string right; }
mapping m = ([ "one": 1, "two": 2 ]);
class pair p;
int a1() { return 1; } int a2() { return 2; } int a3() { return 3; } int a4() { return 4; }
string name_of(int n) { return ({ "zero", "one", "two" })[n]; }
mixed f() {
    p = new(class pair);
    p->left = bump();
    p->right = label + name_of(2);
    return ({ p->left, p->right, m["two"], a1() + a4(), sizeof(m) });
}
)";

// The profile's count of calls of f.
uint32_t calls_of_f(const program_t *prog) {
    for (uint32_t i = 0; i < prog->num_functions_defined; i++)
        if (strcmp(prog->function_table[i].name, "f") == 0) return prog->function_table[i].calls;
    return 0;
}

TEST_F(SwapTest, AProgramGoesOutAndComesBackUnnoticed) {
    load("swap_base", base_source);
    object_t *ob = sole(load("swap_top", top_source));
    // bump() raises the inherited counter from 5 to 6, label + name_of(2) gives "basetwo",
    // m["two"] is 2, a1() + a4() is 1 + 4 = 5, and the mapping has 2 entries.
    EXPECT_EQ(call(ob, "f"), "({ 6, \"basetwo\", 2, 5, 2 })");
    int blocks = total_num_prog_blocks, bytes = total_prog_block_size;
    // The size is read now because prog is null once the object is swapped.
    int32_t size = ob->prog->total_size;

    // The apply cache's slots (f was just called) do not keep it in.
    ASSERT_EQ(swap(ob), 1);
    EXPECT_TRUE(ob->flags & O_SWAPPED);
    EXPECT_EQ(ob->prog, nullptr);
    EXPECT_EQ(num_swapped, 1);
    EXPECT_EQ(total_num_prog_blocks, blocks - 1);
    EXPECT_EQ(total_prog_block_size, bytes - size);
    EXPECT_NE(stats().find("Progs swapped:                1\n"), std::string::npos) << stats();

    // The call itself brings the program back. The counter goes on from 6 to 7 because variables
    // belong to the object and do not travel with the program.
    EXPECT_EQ(call(ob, "f"), "({ 7, \"basetwo\", 2, 5, 2 })") << "variables stay";
    EXPECT_FALSE(ob->flags & O_SWAPPED);
    EXPECT_EQ(num_swapped, 0);
    EXPECT_EQ(total_num_prog_blocks, blocks);

    // Out and in again: the block is written over in place, so what changed
    // in memory (the call counts) comes back too.
    int32_t slot = ob->swap_num;
    // f has run twice, but the block in the file dates from the first swap, when the count was 1.
    EXPECT_EQ(calls_of_f(ob->prog), 2u);
    ASSERT_EQ(swap(ob), 1);
    EXPECT_EQ(ob->swap_num, slot);
    EXPECT_EQ(call(ob, "f"), "({ 8, \"basetwo\", 2, 5, 2 })");
    // The rewritten block held 2 and the call above added one. Had the old block been read back,
    // the count would be 2 here.
    EXPECT_EQ(calls_of_f(ob->prog), 3u);
}

TEST_F(SwapTest, WhatMustStayInMemoryIsNeverSwapped) {
    object_t *base = sole(load("swap_base", base_source));
    object_t *ob = sole(load("swap_top", top_source));
    // Once hold() has run, the function pointer in keep refers to the program, which counts as a
    // use besides the object's own.
    object_t *pointer_owner =
        sole_object("function keep; void hold() { keep = (: hold :); }", "held");
    call(pointer_owner, "hold");
    object_t *sharer = sole_object("int x;", "shared");
    make_object(sharer->prog, "shared#1");

    struct {
        const char *why;
        object_t *who;
        int flags;
    } cases[] = {
        {"an inherited program", base, 0},
        {"a program that another object shares", sharer, 0},
        {"a program held by a function pointer", pointer_owner, 0},
        {"a clone", ob, O_CLONE},
        {"an object with a heart beat", ob, O_HEART_BEAT},
        {"a destructed object", ob, O_DESTRUCTED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // The flag is set for one attempt and cleared after it, because ob serves three cases and
        // has to be swappable at the end. The cases with flags 0 are refused for the other users
        // of their program.
        c.who->flags |= c.flags;
        EXPECT_EQ(swap(c.who), 0);
        EXPECT_NE(c.who->prog, nullptr);
        c.who->flags &= ~c.flags;
    }

    // The master, the simul_efun object and an object whose code runs.
    for (object_t **slot : {&master_ob, &simul_efun_ob, &current_object}) {
        // Each global points to ob for one attempt only and then gets its old value back, so that
        // each refusal has a single cause.
        object_t *saved = *slot;
        *slot = ob;
        EXPECT_EQ(swap(ob), 0);
        *slot = saved;
    }
    EXPECT_EQ(ob->swap_num, -1) << "nothing was written for the refusals";
    // The same object goes out once flags and globals are restored, which shows that the refusals
    // came from them and not from some other hold on its program.
    ASSERT_EQ(swap(ob), 1);
    EXPECT_EQ(swap(ob), 0) << "once out, it stays out";
}

// Whatever needs a swapped object's program brings it back first; what
// needs only its variables finds them in memory.
TEST_F(SwapTest, LookupsAndReclaimReachASwappedObject) {
    object_t *shadow = sole_object("string who() { return \"shadow\"; }", "shade");
    object_t *victim = sole_object("object held; static void hidden() {}", "victim");
    object_t *gone = sole_object("int x;", "gone");
    victim->variables[0] = svalue_t{T_OBJECT, 0, 0, {.ob = gone}};
    // The variable was filled by hand, so the reference it holds has to be counted by hand too;
    // reclaim_objects() gives it up again.
    gone->ref++;
    // Only the flag is set and the object is not really destructed, so it is cleared further down
    // to leave an ordinary object for the clean-up.
    gone->flags |= O_DESTRUCTED;
    live({shadow, victim});

    ASSERT_EQ(swap(victim), 1);
    EXPECT_EQ(reclaim_objects(), 1) << "the destructed object in its variable is let go";
    EXPECT_EQ(victim->variables[0].type, T_NUMBER);
    // Reclaiming walks the variables, which stay in memory, so the program is not read back for
    // it.
    EXPECT_TRUE(victim->flags & O_SWAPPED);
    gone->flags &= ~O_DESTRUCTED;

    // Whether a function is static is recorded in the program, so this question loads it.
    EXPECT_EQ(is_static("hidden", victim), 1);
    EXPECT_FALSE(victim->flags & O_SWAPPED);
    ASSERT_EQ(swap(victim), 1);
    // validate_shadowing() takes the current object as the one that wants to shadow, so it is set
    // for this call and cleared right after.
    current_object = shadow;
    EXPECT_EQ(validate_shadowing(victim), 1);
    current_object = nullptr;
    EXPECT_FALSE(victim->flags & O_SWAPPED);
}

// ==== Line numbers ====

const char *lines_source = "int a;\n"
                           "\n"
                           "int f() {\n"
                           "    a++;\n"
                           "    return a;\n"
                           "}\n";

std::string where_f(const program_t *prog) {
    for (uint32_t i = 0; i < prog->num_functions_defined; i++)
        if (strcmp(prog->function_table[i].name, "f") == 0)
            return get_line_number(prog->program + prog->function_table[i].address, prog);
    return "no f";
}

TEST_F(SwapTest, LineNumbersLeaveAfterTheCompileAndComeBackForTraces) {
    time_to_swap = 0;
    program_t *kept = compile_ok(lines_source, "kept.c");
    std::string expected = where_f(kept);
    EXPECT_EQ(expected, "/kept.c:4");

    // The same source is compiled again under the same name, now with swapping on, so the answer
    // found with the table kept in memory can be compared word for word.
    time_to_swap = 60;
    program_t *prog = compile_ok(lines_source, "kept.c");
    EXPECT_EQ(prog->file_info, nullptr);
    int32_t slot = prog->line_swap_index;
    EXPECT_NE(slot, -1);
    EXPECT_GT(line_num_bytes_swapped, 0u);
    EXPECT_EQ(where_f(prog), expected);
    EXPECT_NE(prog->file_info, nullptr);
    // The counter covers only tables that are out at the moment, so it falls back to zero when the
    // table is loaded, although its block stays in the file.
    EXPECT_EQ(line_num_bytes_swapped, 0u);

    // Out again: the block in the file is used as it is.
    int32_t end = last_data;
    EXPECT_EQ(swap_line_numbers(prog), 1);
    EXPECT_EQ(prog->line_swap_index, slot);
    EXPECT_EQ(last_data, end);
    EXPECT_EQ(where_f(prog), expected);
}

// ==== Write failures ====

// The descriptors open in this process.
std::set<int> open_descriptors() {
    std::set<int> fds;
    // fcntl() with F_GETFD changes nothing and fails on a number that is not open, which makes it
    // a plain probe for the numbers 0 to 1023.
    for (int fd = 0; fd < 1024; fd++)
        if (fcntl(fd, F_GETFD) != -1) fds.insert(fd);
    return fds;
}

TEST_F(SwapTest, AFailedWriteIsReportedAndLeavesTheObjectWorking) {
    // The swap file's descriptor: the one that opening it adds.
    std::set<int> before_open = open_descriptors();
    ASSERT_TRUE(assert_swap_file());
    int swap_fd = -1;
    for (int fd : open_descriptors())
        if (!before_open.count(fd)) swap_fd = fd;
    ASSERT_GE(swap_fd, 0);
    object_t *ob = sole(load("swap_base", base_source));
    int32_t size = ob->prog->total_size;

    // A free stretch in the middle of the file that the program would fit.
    int32_t hole = write_block(std::string(static_cast<size_t>(size), 'h'));
    // This block keeps the hole away from the end of the file. Without it, freeing the hole would
    // just shrink the used part and leave nothing on the free list.
    write_block("tail");
    free_swap(hole, size);
    std::string before = stats();

    // Every write fails while the descriptor writes to /dev/full.
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    int saved = dup(swap_fd);
    // The swap file's number now refers to /dev/full, where writes fail for lack of space. The
    // driver keeps using the same number, and the duplicate in saved keeps the real file open.
    dup2(full, swap_fd);
    testing::internal::CaptureStderr();
    int swapped = swap(ob);
    std::string log = testing::internal::GetCapturedStderr();
    // The real file has to be back under its number before the later swap, which must succeed.
    dup2(saved, swap_fd);
    close(saved);
    close(full);

    EXPECT_EQ(swapped, 0);
    EXPECT_NE(log.find("System Error: swap_out:swap file:"), std::string::npos) << log;
    EXPECT_FALSE(ob->flags & O_SWAPPED);
    EXPECT_EQ(ob->swap_num, -1);
    EXPECT_EQ(stats(), before) << "the room taken for the block went back to the free list";
    EXPECT_EQ(call(ob, "bump"), "6");
    EXPECT_EQ(swap(ob), 1) << "a later write can succeed";
    // The program fits the hole exactly, so getting that offset shows that the failed attempt
    // returned the room whole.
    EXPECT_EQ(ob->swap_num, hole);
}

// ==== The scan ====

// Resets, clean-up calls and their arguments are counted in variables 0 to
// 2, read directly: calling a function would count as a use.
const char *scan_source = R"(
int resets;
int keep = 1;
int *asked = ({});
void reset() { resets++; }
int clean_up(int shared) { asked += ({ shared }); return keep; }
void touch() {}
)";

// The index follows the order of declaration in scan_source: resets is 0, keep is 1 and asked is
// 2. Reordering them there breaks the direct reads in these tests.
std::string asked(object_t *ob) {
    return render_value(&ob->variables[2]);
}

TEST_F(SwapTest, AResetComesWhenDueAndOnlyAfterAUse) {
    program_t *prog = compile_ok(scan_source, "scan.c");
    object_t *due = make_object(prog, "due");
    object_t *untouched = make_object(prog, "untouched");
    object_t *later = make_object(prog, "later");
    object_t *no_reset = make_object(compile_ok("int x;", "plain.c"), "plain");
    live({due, untouched, later, no_reset}, 0);
    for (object_t *ob : {due, untouched, later, no_reset}) {
        ob->flags |= O_WILL_RESET;
        ob->next_reset = static_cast<uint32_t>(NOW - 1);
    }
    // This flag says that the object was reset and not used since, so it is passed over although
    // its time has come.
    untouched->flags |= O_RESET_STATE;
    later->next_reset = static_cast<uint32_t>(NOW + 10);
    scan();
    EXPECT_EQ(due->variables[0].u.number, 1);
    EXPECT_EQ(untouched->variables[0].u.number, 0);
    EXPECT_EQ(later->variables[0].u.number, 0);
    EXPECT_TRUE(due->flags & O_RESET_STATE);
    // The lower bound of 900 is half of the 1800 seconds that SetUp() sets as the time to reset.
    EXPECT_GE(int64_t{due->next_reset}, NOW + 900) << "the next one a while later";
    EXPECT_FALSE(no_reset->flags & O_WILL_RESET) << "without a reset function it is not asked again";

    // Due again, but untouched since its reset; then used.
    current_time += 1800;
    due->next_reset = static_cast<uint32_t>(current_time - 1);
    scan();
    EXPECT_EQ(due->variables[0].u.number, 1);
    // The call counts as a use and clears O_RESET_STATE, so the next scan resets the object and
    // the count goes from 1 to 2.
    call(due, "touch");
    current_time += 900;
    scan();
    EXPECT_EQ(due->variables[0].u.number, 2);
}

TEST_F(SwapTest, CleanUpAsksIdleObjectsHowFarTheirProgramIsShared) {
    object_t *blueprint = sole_object(scan_source, "scan");
    object_t *clone1 = make_object(blueprint->prog, "scan#1");
    object_t *clone2 = make_object(blueprint->prog, "scan#2");
    object_t *busy = sole_object(scan_source, "busy");
    for (object_t *ob : {blueprint, clone1, clone2, busy})
        ob->flags |= O_WILL_CLEAN_UP;
    clone1->flags |= O_CLONE;
    clone2->flags |= O_CLONE | O_RESET_STATE;
    // Variable 1 is keep, the value that clean_up() returns, so this changes the answer of this
    // one clone.
    clone1->variables[1].u.number = 0; // answers 0: never asked again
    live({blueprint, clone1, clone2, busy});
    // This has to follow live(), which gives all the objects it lists the same idle time.
    busy->time_of_ref = static_cast<uint32_t>(NOW - 10);

    scan();
    EXPECT_EQ(asked(blueprint), "({ 3 })") << "the blueprint and its two clones";
    EXPECT_EQ(asked(clone1), "({ 0 })");
    EXPECT_EQ(asked(clone2), "({ 0 })");
    EXPECT_EQ(asked(busy), "({})") << "not idle long enough";
    EXPECT_FALSE(clone1->flags & O_WILL_CLEAN_UP);
    EXPECT_TRUE(clone2->flags & O_RESET_STATE) << "being asked is no use of the object";
    EXPECT_FALSE(blueprint->flags & O_RESET_STATE);

    current_time += 900;
    // Calling live() again makes all four idle for 100 seconds at the new time, so busy is now
    // past the limit as well.
    live({blueprint, clone1, clone2, busy});
    scan();
    EXPECT_EQ(asked(blueprint), "({ 3, 3 })") << "an answer of 1 keeps it asked at every scan";
    EXPECT_EQ(asked(clone1), "({ 0 })");
    // busy was compiled separately and shares its program with no other object, so it is told 1.
    EXPECT_EQ(asked(busy), "({ 1 })");

    time_to_clean_up = 0;
    current_time += 900;
    live({blueprint, clone1, clone2, busy});
    scan();
    EXPECT_EQ(asked(blueprint), "({ 3, 3 })") << "with no time to clean up nobody is asked";
}

TEST_F(SwapTest, TheScanSwapsIdleProgramsAndTheirLineNumbersOut) {
    object_t *idle = sole_object(scan_source, "idle");
    object_t *recent = sole_object(scan_source, "recent");
    object_t *beating = sole_object(scan_source, "beating");
    object_t *out = sole_object(scan_source, "out");
    beating->flags |= O_HEART_BEAT;
    ASSERT_EQ(swap(out), 1);
    idle->flags |= O_WILL_CLEAN_UP;
    live({idle, recent, beating, out});
    // Set after live(), which would otherwise overwrite it with an idle time of 100 seconds.
    recent->time_of_ref = static_cast<uint32_t>(NOW);
    // The compile has already sent the table out, so it is loaded again to give the scan something
    // to remove.
    load_line_numbers(recent->prog);
    ASSERT_NE(recent->prog->file_info, nullptr);

    scan();
    EXPECT_TRUE(idle->flags & O_SWAPPED) << "asked to clean up, then swapped out all the same";
    // asked() reads a variable straight from memory, so looking at it does not bring the program
    // back.
    EXPECT_EQ(asked(idle), "({ 1 })");
    EXPECT_FALSE(recent->flags & O_SWAPPED);
    EXPECT_EQ(recent->prog->file_info, nullptr) << "line numbers go whether idle or not";
    EXPECT_FALSE(beating->flags & O_SWAPPED);
    EXPECT_TRUE(out->flags & O_SWAPPED);

    // A swapped object is asked with 0, brought back for it, and goes out
    // again.
    out->flags |= O_WILL_CLEAN_UP;
    current_time += 900;
    live({idle, recent, beating, out});
    scan();
    EXPECT_EQ(asked(out), "({ 0 })");
    EXPECT_TRUE(out->flags & O_SWAPPED);
}

TEST_F(SwapTest, WithoutTimeToSwapNothingGoesOut) {
    // Set before the compile, so that the line-number table is still in memory when the scan
    // starts.
    time_to_swap = 0;
    object_t *ob = make_object(compile_ok(lines_source, "lines.c"), "lines");
    ASSERT_NE(ob->prog->file_info, nullptr);
    live({ob}, 100000);
    scan();
    EXPECT_FALSE(ob->flags & O_SWAPPED);
    EXPECT_NE(ob->prog->file_info, nullptr);
    EXPECT_EQ(swap(ob), 0);
}

TEST_F(SwapTest, TheScanRunsOnceInItsInterval) {
    program_t *prog = compile_ok(scan_source, "scan.c");
    object_t *ob = make_object(prog, "scan");
    ob->flags |= O_WILL_RESET;
    live({ob}, 0);
    // Both conditions for a reset are renewed: the object counts as used, and its due time is one
    // second before the clock's value at the time of the call.
    auto due_now = [&] {
        ob->flags &= ~O_RESET_STATE;
        ob->next_reset = static_cast<uint32_t>(current_time - 1);
    };
    due_now();
    scan();
    EXPECT_EQ(ob->variables[0].u.number, 1);
    EXPECT_EQ(next_scan_time, NOW + SCAN_INTERVAL);
    current_time = NOW + SCAN_INTERVAL - 1;
    due_now();
    scan();
    EXPECT_EQ(ob->variables[0].u.number, 1) << "not before its time";
    // The skipped scan left the object due, so nothing needs to be set again. The scan runs at
    // exactly next_scan_time, not only after it.
    current_time = NOW + SCAN_INTERVAL;
    scan();
    EXPECT_EQ(ob->variables[0].u.number, 2);
}

TEST_F(SwapTest, AnErrorInOneObjectEndsOnlyItsVisit) {
    object_t *fails = make_object(compile_ok("void reset() { error(\"boom\\n\"); }", "fails.c"),
                                  "fails");
    object_t *next = make_object(compile_ok(scan_source, "scan.c"), "scan");
    // The failing object comes first in the list, so the other one is reached only if the scan
    // goes on after the error.
    live({fails, next}, 0);
    for (object_t *ob : {fails, next}) {
        ob->flags |= O_WILL_RESET;
        ob->next_reset = static_cast<uint32_t>(NOW - 1);
    }
    testing::internal::CaptureStderr();
    scan();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("boom"), std::string::npos) << "reported: " << log;
    EXPECT_EQ(next->variables[0].u.number, 1);
}

} // namespace
