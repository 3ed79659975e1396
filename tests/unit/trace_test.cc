// Line-number lookup over hand-built line-number blocks (sound, corrupted
// and random ones), the location text, and both call-stack traces.
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/config.h"
#include "driver/master.h"
#include "compiler/program.h"
#include "format_fixture.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/trace.h"
#include "tests/unit/test_asm.h"

namespace {

using namespace format_test;

// A line-number block: the header, the file pairs and the 5-byte records,
// allocated with exactly `size` bytes (the size word unless overridden), so
// that the sanitizer sees any read past it.
uint16_t *make_block(const std::vector<std::pair<uint16_t, uint16_t>> &pairs,
                     const std::vector<std::pair<uint8_t, int32_t>> &records, int size = -1,
                     int first_record = -1) {
    // The four header bytes are reserved now and filled in last, since the total size and the
    // index of the first record depend on what is appended after them.
    std::vector<unsigned char> bytes(4);
    // The words are stored low byte first, so the pair {3, 1} becomes the bytes 3, 0, 1, 0.
    for (auto [lines, file] : pairs)
        for (uint16_t w : {lines, file}) {
            bytes.push_back(uint8_t(w));
            bytes.push_back(uint8_t(w >> 8));
        }
    // A record is a count byte followed by the 32-bit absolute line, low byte first: {20, 6}
    // becomes 20, 6, 0, 0, 0. The count is cut to nothing larger than 255, which is why 600 code
    // bytes need three records in room_records.
    for (auto [n, line] : records) {
        bytes.push_back(n);
        for (int k = 0; k < 4; k++)
            bytes.push_back(uint8_t(uint32_t(line) >> (8 * k)));
    }
    if (size < 0) size = int(bytes.size());
    // The start of the records is counted in 16-bit words, not bytes: two header words plus two
    // per file pair. With the three pairs of room_pairs that is word 8, or byte 16.
    if (first_record < 0) first_record = int(2 + 2 * pairs.size());
    // A given size may cut the data short, but at least two bytes stay so that the size word can
    // be written. A size of 3 leaves room for that word and one stray byte, and the second header
    // word is then skipped below.
    bytes.resize(size_t(std::max(size, 2)));
    bytes[0] = uint8_t(size);
    bytes[1] = uint8_t(size >> 8);
    if (bytes.size() >= 4) {
        bytes[2] = uint8_t(first_record);
        bytes[3] = uint8_t(first_record >> 8);
    }
    // The block comes from xalloc because set_block releases it with xfree. The caller owns it
    // until it is handed over.
    auto *block = static_cast<unsigned char *>(xalloc(bytes.size()));
    memcpy(block, bytes.data(), bytes.size());
    return reinterpret_cast<uint16_t *>(block);
}

// The main file "obj/room.c" (file 1) includes "obj/inc.h" (file 2) at its
// line 3: absolute lines 1-3 are room.c 1-3, 4-8 inc.h 1-5, 9-18 room.c 4-13.
const std::vector<std::pair<uint16_t, uint16_t>> room_pairs = {{3, 1}, {5, 2}, {10, 1}};
// Code bytes 0-10 on line 2, 11-30 on line 6 (inc.h 3), then 600 bytes of
// line 12 (room.c 7) split as the emitter splits them.
const std::vector<std::pair<uint8_t, int32_t>> room_records = {
    {10, 2}, {20, 6}, {255, 12}, {255, 12}, {90, 12}};

// Builds a program by hand, with three functions, two file names and the line block above, so that
// the lookups and traces can be tested without compiling or running anything. The tests place
// frames and values straight into the interpreter's global stacks, so each one that pushes values
// must also drop them, and TearDown puts the global pointers back.
class Trace : public FormatTest {
  protected:
    void SetUp() override {
        FormatTest::SetUp();
        // The tests aim csp at frames they fill in themselves, so the original position is kept
        // for TearDown.
        saved_csp = csp;
        // The code is longer than the 631 bytes the records cover. Offsets 631 to 700 are
        // therefore valid addresses without a line, a different case from an address outside the
        // code.
        code.assign(700, 0);
        // File numbers in the block count from 1, so file 1 is strings[0] and file 2 is
        // strings[1]. These two references belong to the fixture and are given back in TearDown.
        strings[0] = make_shared_string("obj/room.c");
        strings[1] = make_shared_string("obj/inc.h");
        funcs[0].name = const_cast<char *>("create");
        funcs[1].name = const_cast<char *>("heart_beat");
        funcs[2].name = const_cast<char *>("do_it");
        // These counts tell a trace how to split the values at the frame pointer: for do_it the
        // first two slots are arguments and the third is the local. The other two functions keep
        // zero for both.
        funcs[2].num_arg = 2;
        funcs[2].num_local = 1;
        // The program's name is the same string as file 1, with no reference of its own, so
        // TearDown frees it once through strings[0].
        prog.name = strings[0];
        prog.program = code.data();
        prog.program_size = uint32_t(code.size());
        prog.strings = strings;
        prog.num_strings = 2;
        prog.function_table = funcs;
        prog.num_functions_defined = 3;
        prog.line_swap_index = -1;
        set_block(make_block(room_pairs, room_records));
        room = make_object("obj/room");
        // Both kinds of values are shown by default. ValuesOnlyAsConfigured tries the other
        // combinations.
        trace_arguments = trace_locals = 1;
    }
    void TearDown() override {
        trace_arguments = trace_locals = 0;
        // The block must be released through the setter before the fixture goes away, since prog
        // is a plain member and nothing else here frees it.
        set_block(nullptr);
        free_string(strings[0]);
        free_string(strings[1]);
        csp = saved_csp;
        // These globals may still point into code, prog or popped stack slots. They are cleared
        // before the base class cleans up, so that nothing there follows a pointer into this
        // fixture.
        current_prog = nullptr;
        current_object = nullptr;
        pc = nullptr;
        fp = nullptr;
        FormatTest::TearDown();
    }
    // Takes ownership of the block and frees the one before it, so a test can install one block
    // after another. Null leaves the program without line numbers. The block already installed
    // must not be passed again, as it would be freed first.
    void set_block(uint16_t *block) {
        if (prog.file_info) xfree(prog.file_info);
        prog.file_info = block;
    }
    const unsigned char *at(int offset) const { return code.data() + offset; }
    std::string where(int offset) { return get_line_number(at(offset), &prog); }

    // Frames: heart_beat called by the driver, do_it(1, "x") with the local
    // ({ 2 }) called from it at room.c 7, and a catch in do_it whose block
    // ends at inc.h 3; the catch block runs at room.c 2.
    void build_stack() {
        // The height of the value stack is recorded before anything is pushed, so that drop_stack
        // can work out how many values to pop, whatever a test adds later.
        base = sp;
        // sp points at the topmost value, so the next push lands at sp + 1. That slot is the first
        // argument and hence the frame pointer.
        svalue_t *hb_fp = sp + 1;
        // The order is that of a real call: the arguments 1 and "x" first, then the local, at
        // fp[0], fp[1] and fp[2].
        push_number(1);
        push_refed_value(malloced("x"));
        push_refed_array(ints({2}));
        // heart_beat has neither arguments nor locals and takes up no slots, so both functions can
        // share one frame pointer.
        svalue_t *do_fp = hb_fp;
        control_stack_t *f = control_stack;
        // A control frame names its own function but saves the program, object, pc and fp of its
        // caller. The bottom frame has no caller here, so those fields stay zero.
        f[0] = control_stack_t{};
        f[0].framekind = FRAME_FUNCTION;
        f[0].fr.table_index = 1;
        f[1] = control_stack_t{};
        f[1].framekind = FRAME_FUNCTION;
        f[1].fr.table_index = 2;
        f[1].prog = &prog;
        f[1].ob = room;
        f[1].pc = at(31);
        f[1].fp = hb_fp;
        f[2] = control_stack_t{};
        f[2].framekind = FRAME_CATCH;
        f[2].prog = &prog;
        f[2].ob = room;
        f[2].pc = at(11);
        f[2].fp = do_fp;
        csp = &f[2];
        current_prog = &prog;
        current_object = room;
        pc = at(5);
        fp = do_fp;
    }
    // Pops whatever lies above the recorded height, including values pushed after build_stack, and
    // so releases their references.
    void drop_stack() { pop_n_elems(int(sp - base)); }

    std::vector<unsigned char> code;
    char *strings[2] = {};
    function_t funcs[3] = {};
    program_t prog{};
    object_t *room = nullptr;
    svalue_t *base = nullptr;
    control_stack_t *saved_csp = nullptr;
};

// The position of csp when the control stack is empty: one frame below it.
control_stack_t *empty_control_stack() {
    // The address is computed as an integer because forming a pointer before the start of an array
    // is undefined in C++, even if it is not read.
    return reinterpret_cast<control_stack_t *>(reinterpret_cast<uintptr_t>(&control_stack[0]) -
                                               sizeof(control_stack_t));
}

TEST_F(Trace, LineLookupAcrossAnInclude) {
    struct Case {
        int offset;
        const char *where;
    } cases[] = {
        {0, "/obj/room.c:2"},       {10, "/obj/room.c:2"},      {11, "/obj/inc.h:3"},
        {30, "/obj/inc.h:3"},       {31, "/obj/room.c:7"},      {285, "/obj/room.c:7"},
        {630, "/obj/room.c:7"},     {631, "(no line numbers)"}, // past the records
        {700, "(no line numbers)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(where(c.offset), c.where) << "offset " << c.offset;

    // find_line hands out the file name as it is stored, without the leading slash that the
    // location text adds.
    const char *file = nullptr;
    int line = 0;
    EXPECT_EQ(find_line(at(20), &prog, &file, &line), FIND_LINE_FOUND);
    EXPECT_STREQ(file, "obj/inc.h");
    EXPECT_EQ(line, 3);
    current_prog = &prog;
    pc = at(40);
    get_line_number_info(&file, &line);
    EXPECT_STREQ(file, "obj/room.c");
    EXPECT_EQ(line, 7);
}

TEST_F(Trace, LocationTextsWithoutLineNumbers) {
    EXPECT_EQ(std::string(get_line_number(at(0), nullptr)), "(no program)");
    EXPECT_EQ(std::string(get_line_number(nullptr, &fake_prog)), "");
    // The copy shares prog's pointers, the line block among them, so it has to be used before
    // set_block frees that block below. A program size of 0 is what selects the text for compiled
    // programs.
    program_t compiled = prog;
    compiled.program_size = 0;
    EXPECT_EQ(std::string(get_line_number(nullptr, &compiled)), "(compiled program)");
    set_block(nullptr);
    EXPECT_EQ(where(5), "(no line numbers)");

    // Without a known file the program's own name stands in.
    const char *file = nullptr;
    // The line is reported as 0 when there is no block, while the file is still filled in.
    int line = 0;
    get_explicit_line_number_info(at(5), &prog, &file, &line);
    EXPECT_STREQ(file, "obj/room.c");
    EXPECT_EQ(line, 0);
    set_block(make_block({}, {{50, 9}}));
    EXPECT_EQ(where(5), "/obj/room.c:9") << "a block without file pairs";
}

TEST_F(Trace, TranslateAbsoluteLines) {
    // The translation needs the file pairs alone, so the block has no records.
    uint16_t *block = make_block(room_pairs, {});
    struct Case {
        int abs, file, line;
    } cases[] = {{0, 1, 0}, {1, 1, 1}, {3, 1, 3}, {4, 2, 1}, {8, 2, 5}, {9, 1, 4}, {18, 1, 13}};
    // The outputs start at -1, a value that is not expected in any row, so an output left
    // unwritten is noticed.
    for (const Case &c : cases) {
        int file = -1, line = -1;
        EXPECT_EQ(translate_absolute_line(c.abs, block, &file, &line), 0) << c.abs;
        EXPECT_EQ(file, c.file) << c.abs;
        EXPECT_EQ(line, c.line) << c.abs;
    }
    int file = 0, line = 0;
    // The stretches cover 3 + 5 + 10 = 18 lines, so 19 is the first line outside them and the
    // result is 1 instead of 0.
    EXPECT_EQ(translate_absolute_line(19, block, &file, &line), 1) << "past the last stretch";
    // This block was not given to set_block, so the test frees it itself.
    xfree(block);
}

// Every inconsistent block reads as one without line numbers, and nothing
// outside its stated size is read (the blocks are allocated to that size).
TEST_F(Trace, CorruptedBlocksGiveNoLineNumbers) {
    // Each row breaks one rule. Start word 3 falls between the two words of the first pair, and
    // word 200 is byte 400 of a 41-byte block. The size 4 + 12 + 7 leaves one whole record and two
    // bytes of the next, which offset 20 needs. Two records of count 1 reach offset 2, short of 5.
    struct Case {
        const char *what;
        uint16_t *block;
        int offset;
    } cases[] = {
        {"size word 2", make_block({}, {}, 2), 0},
        {"size word 3", make_block({}, {}, 3), 0},
        {"records start inside the header", make_block(room_pairs, room_records, -1, 1), 5},
        {"half a file pair", make_block(room_pairs, room_records, -1, 3), 5},
        {"records start past the end", make_block(room_pairs, room_records, -1, 200), 5},
        {"last record cut short", make_block(room_pairs, {{10, 2}, {20, 6}}, 4 + 12 + 7), 20},
        {"file 0", make_block({{20, 0}}, {{10, 2}}), 5},
        {"file past the strings", make_block({{20, 3}}, {{10, 2}}), 5},
        {"pairs end before the line", make_block({{3, 1}}, {{10, 9}}), 5},
        {"records end before the offset", make_block(room_pairs, {{1, 2}, {1, 2}}), 5},
    };
    // set_block frees the previous block on each pass and TearDown frees the last one. The check
    // is a non-fatal one, so a failing row does not leave the later blocks unowned.
    for (const Case &c : cases) {
        set_block(c.block);
        EXPECT_EQ(where(c.offset), "(no line numbers)") << c.what;
    }
}

// Random blocks and offsets: any result is a line in a known file or no
// line numbers, and no read leaves the block.
TEST_F(Trace, RandomBlocksAreReadSafely) {
    // The seed is fixed, so a failing round number leads to the same block on the next run.
    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; round++) {
        size_t size = rng() % 120;
        std::vector<unsigned char> bytes(std::max<size_t>(size, 2));
        // About a quarter of the bytes are arbitrary and the others lie between 0 and 7. Small
        // values often make believable file numbers, start words and lines, so the lookup gets
        // deeper than it would on pure noise.
        for (auto &b : bytes)
            b = uint8_t(rng() % 4 == 0 ? rng() : rng() % 8);
        // The size word is made to match the data, so that the random part tests what lies behind
        // it. For sizes 0 and 1 the block still has the two bytes of the word itself.
        bytes[0] = uint8_t(size);
        bytes[1] = uint8_t(size >> 8);
        auto *block = static_cast<unsigned char *>(xalloc(bytes.size()));
        memcpy(block, bytes.data(), bytes.size());
        set_block(reinterpret_cast<uint16_t *>(block));
        // The range includes the end of the code, offset 700, which is accepted as an address. One
        // further would be fatal.
        int offset = int(rng() % (code.size() + 1));
        const char *file = nullptr;
        int line = 0;
        int r = find_line(at(offset), &prog, &file, &line);
        ASSERT_TRUE(r == FIND_LINE_FOUND || r == FIND_LINE_NO_NUMBERS) << round;
        // A line can be found without a file, as in a block that has no file pairs, so the name is
        // looked at only when it is set. The comparison is by pointer: the lookup returns the
        // program's own string and not a copy.
        if (r == FIND_LINE_FOUND && file) {
            EXPECT_TRUE(file == strings[0] || file == strings[1]) << round;
        }
    }
}

using TraceDeathTest = Trace;

// The suite name ends in DeathTest, which makes googletest run it before the ordinary suites. The
// two addresses lie just outside the accepted offsets 0 to 700, and each call dies in a child
// process, so the fixture's state is untouched.
TEST_F(TraceDeathTest, AddressOutsideTheCodeIsFatal) {
    const char *file = nullptr;
    int line = 0;
    EXPECT_DEATH(find_line(at(701), &prog, &file, &line),
                 "Illegal offset 701 in object /obj/room.c");
    EXPECT_DEATH(find_line(code.data() - 1, &prog, &file, &line),
                 "Illegal offset -1 in object /obj/room.c");
}

// The possible prefix comes first and the whole string second. An empty prefix matches everything,
// even an empty string, while a prefix longer than the string does not match.
TEST_F(Trace, Strpref) {
    struct Case {
        const char *p, *s;
        int result;
    } cases[] = {{"", "abc", 1},   {"", "", 1},     {"ab", "abc", 1}, {"abc", "abc", 1},
                 {"abc", "ab", 0}, {"b", "abc", 0}, {"x", "", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(strpref(c.p, c.s), c.result) << c.p << " / " << c.s;
}

TEST_F(Trace, DebugLogTrace) {
    build_stack();
    testing::internal::CaptureStderr();
    // The trace goes to stderr, and the result is the name of the object whose heart_beat is on
    // the stack.
    const char *hb = dump_trace(0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(hb, "obj/room") << "the object running heart_beat";
    // The whole text is compared because the layout differs by frame: calls below the top use the
    // "Object: ... in" form, and the topmost frame uses the padded, quoted form. heart_beat has no
    // locals and so no locals line, and the catch frame shows neither kind of value.
    EXPECT_EQ(log, "--- trace ---\n"
                   "Object: /obj/room, Program: /obj/room.c\n"
                   "   in heart_beat() at /obj/room.c:7\n"
                   "arguments were ()\n"
                   "Object: /obj/room, Program: /obj/room.c\n"
                   "   in do_it() at /obj/inc.h:3\n"
                   "arguments were (1,\"x\")\n"
                   "locals were: ({ /* sizeof() == 1 */\n  2\n})\n"
                   "'          CATCH' in '/          obj/room.c' ('/            obj/room') "
                   "/obj/room.c:2\n"
                   "--- end trace ---\n");

    // The function as the current frame; then a fake frame above it.
    csp = &control_stack[1];
    // Without the catch frame, do_it is on top and its position comes from pc, not from a saved
    // frame. The same function therefore moves from inc.h:3 to room.c:2.
    testing::internal::CaptureStderr();
    dump_trace(0);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("'          do_it' in '/          obj/room.c' ('/            obj/room') "
                       "/obj/room.c:2\narguments were (1,\"x\")\n"),
              std::string::npos)
        << log;

    // The frame above now saves do_it's position as offset 40, hence room.c:7. The fake frame
    // itself runs in fake_prog, which has no location text, so its line ends right after the
    // object.
    control_stack[2] = control_stack_t{};
    control_stack[2].framekind = FRAME_FAKE;
    control_stack[2].prog = &prog;
    control_stack[2].ob = room;
    control_stack[2].pc = at(40);
    control_stack[2].fp = fp;
    csp = &control_stack[2];
    current_prog = &fake_prog;
    testing::internal::CaptureStderr();
    dump_trace(0);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("   in do_it() at /obj/room.c:7\n"), std::string::npos) << log;
    EXPECT_NE(log.find("'     <function>' in '/          <function>' ('/            obj/room') \n"),
              std::string::npos)
        << log;
    drop_stack();
}

TEST_F(Trace, NothingToTrace) {
    // There are two separate reasons to have no trace: no frames although a program is set, and,
    // further down, no current program although build_stack has put frames in place. In both cases
    // even the header line is left out.
    csp = empty_control_stack();
    current_prog = &prog;
    testing::internal::CaptureStderr();
    EXPECT_EQ(dump_trace(1), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(get_svalue_trace(), &the_null_array);
    build_stack();
    current_prog = nullptr;
    EXPECT_EQ(dump_trace(0), nullptr);
    EXPECT_EQ(get_svalue_trace(), &the_null_array);
    drop_stack();
}

TEST_F(Trace, FrameLineIsCutAt255) {
    // The name alone is longer than the limit, so the cut falls inside it and the location has no
    // room left.
    std::string long_name(400, 'f');
    testing::internal::CaptureStderr();
    dump_trace_line(long_name.c_str(), "<function>", "obj/x", "/a.c:1");
    std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line.size(), 255u);
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the line.
    EXPECT_EQ(line.rfind("Object: /obj/x, Program: <function>\n   in fff", 0), 0u) << line;
}

TEST_F(Trace, TraceAsValues) {
    build_stack();
    // The counts are taken before the trace is made and compared after it is freed, which shows
    // that the trace gives back each reference it took.
    uint32_t room_refs = room->ref;
    array_t *local = sp->u.arr;
    uint32_t local_refs = local->ref;
    array_t *trace = get_svalue_trace();
    ASSERT_EQ(trace->size, 3u);
    EXPECT_EQ(trace->ref, 1u) << "the caller takes the one reference";

    // The type is checked before the union is read, so a missing or wrong value gives a readable
    // failure instead of a wild pointer.
    auto text = [](mapping_t *m, const char *key) -> std::string {
        svalue_t *v = find_string_in_mapping(m, key);
        return v->type == T_STRING ? v->u.string : "<missing>";
    };
    auto number = [](mapping_t *m, const char *key) {
        svalue_t *v = find_string_in_mapping(m, key);
        return v->type == T_NUMBER ? v->u.number : -1;
    };
    // The rows run from the oldest frame to the newest, the order of the array. has_arguments
    // tells apart a function without arguments, which has an empty array, and a catch, which has
    // no array.
    struct Expect {
        const char *function, *file;
        int line;
        bool has_arguments, has_locals;
    } expect[] = {
        {"heart_beat", "/obj/room.c", 7, true, false},
        {"do_it", "/obj/inc.h", 3, true, true},
        {"CATCH", "/obj/room.c", 2, false, false},
    };
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(trace->item[i].type, T_MAPPING);
        mapping_t *m = trace->item[i].u.map;
        EXPECT_EQ(text(m, "function"), expect[i].function);
        EXPECT_EQ(text(m, "program"), "/obj/room.c");
        EXPECT_EQ(text(m, "file"), expect[i].file);
        EXPECT_EQ(number(m, "line"), expect[i].line);
        svalue_t *ob = find_string_in_mapping(m, "object");
        EXPECT_TRUE(ob->type == T_OBJECT && ob->u.ob == room);
        EXPECT_EQ(find_string_in_mapping(m, "arguments")->type,
                  expect[i].has_arguments ? T_ARRAY : T_NUMBER);
        EXPECT_EQ(find_string_in_mapping(m, "locals")->type,
                  expect[i].has_locals ? T_ARRAY : T_NUMBER);
    }
    mapping_t *do_it = trace->item[1].u.map;
    array_t *args = find_string_in_mapping(do_it, "arguments")->u.arr;
    ASSERT_EQ(args->size, 2u);
    EXPECT_EQ(args->item[0].u.number, 1);
    EXPECT_STREQ(args->item[1].u.string, "x");
    array_t *locals = find_string_in_mapping(do_it, "locals")->u.arr;
    ASSERT_EQ(locals->size, 1u);
    // The pointers are equal, so the array was not copied deeply: the trace holds one more
    // reference to the same block.
    EXPECT_EQ(locals->item[0].u.arr, local) << "copies share the blocks";
    EXPECT_EQ(find_string_in_mapping(trace->item[0].u.map, "arguments")->u.arr->size, 0u);

    free_array(trace);
    EXPECT_EQ(room->ref, room_refs);
    EXPECT_EQ(local->ref, local_refs);
    drop_stack();
}

// Argument and local values appear only as the configuration asks: each of
// the two settings on its own, in both traces.
TEST_F(Trace, ValuesOnlyAsConfigured) {
    build_stack();
    // The case with both settings on is left out, since SetUp starts the other tests that way.
    struct Case {
        int arguments, locals;
    } cases[] = {{0, 0}, {1, 0}, {0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "arguments " << c.arguments << ", locals " << c.locals);
        trace_arguments = c.arguments;
        trace_locals = c.locals;
        testing::internal::CaptureStderr();
        dump_trace(0);
        std::string log = testing::internal::GetCapturedStderr();
        // Comparing the two truth values checks both directions: the text must be there when asked
        // for and absent otherwise.
        EXPECT_EQ(log.find("arguments were (1,\"x\")\n") != std::string::npos, c.arguments != 0)
            << log;
        EXPECT_EQ(log.find("locals were:") != std::string::npos, c.locals != 0) << log;
        EXPECT_NE(log.find("   in do_it() at /obj/inc.h:3\n"), std::string::npos)
            << "the frames and their places stay";

        // The array is built anew for each case because the settings are read when the trace is
        // made. Its line must stay 3 whatever they are.
        array_t *trace = get_svalue_trace();
        mapping_t *do_it = trace->item[1].u.map;
        EXPECT_EQ(find_string_in_mapping(do_it, "arguments")->type,
                  c.arguments ? T_ARRAY : T_NUMBER);
        EXPECT_EQ(find_string_in_mapping(do_it, "locals")->type, c.locals ? T_ARRAY : T_NUMBER);
        EXPECT_EQ(find_string_in_mapping(do_it, "line")->u.number, 3);
        free_array(trace);
    }
    drop_stack();
}

// A local array of 1000 slots that all hold the array itself: the trace
// ends promptly and writes a bounded amount.
TEST_F(Trace, SelfReferencingLocalCannotStallTheTrace) {
    build_stack();
    array_t *a = allocate_array(1000);
    // Each slot counts as a reference to the array, so the count ends at 1001: the allocation's
    // own and 1000 from the slots.
    for (int i = 0; i < 1000; i++) {
        a->item[i] = arr_value(a);
        a->ref++;
    }
    // The old local is moved aside without touching its count, so that it can be put back later
    // and released by drop_stack.
    svalue_t old_local = *sp;
    *sp = arr_value(a); // the local, taking the allocation's reference
    // A steady clock is not moved by changes of the system time. Expanding 1000 entries at each
    // level would grow by a factor of 1000 per level, so a missing limit would show here.
    auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    dump_trace(0);
    std::string log = testing::internal::GetCapturedStderr();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0);
    // The extra 4096 bytes leave room for the frame lines and marks, which are not part of the
    // budget for values.
    EXPECT_LT(log.size(), size_t(TRACE_TEXT_BUDGET + 4096));
    EXPECT_NE(log.find("--- end trace ---\n"), std::string::npos);
    EXPECT_NE(log.find("arguments were (1,\"x\")\nlocals were: ({ /* sizeof() == 1000 */\n"),
              std::string::npos);
    EXPECT_NE(log.find("...\n'          CATCH' in"), std::string::npos)
        << "the locals are cut at the builder's cap, with a mark";
    EXPECT_LT(log.size(), size_t(OUTBUF_MAX + 1024));

    *sp = old_local;
    // A cycle does not free itself. The slots are overwritten with plain numbers first, so that
    // freeing the array does not release it again from inside, then their 1000 references are
    // taken off at once. That leaves the one reference free_array gives back.
    for (int i = 0; i < 1000; i++)
        a->item[i] = const0;
    a->ref -= 1000;
    free_array(a);
    drop_stack();
}

// Every frame may hold large values: the trace as a whole writes at most
// its text budget of them, and the frames past it show only the mark.
TEST_F(Trace, TextBudgetBoundsTheWholeTrace) {
    base = sp;
    std::string big(60000, 'b');
    // The three values form one set of slots for do_it: the long string and 1 as arguments, 2 as
    // its local. The twelve frames share it, so the memory stays small while the text would be 12
    // times 60000 characters.
    push_refed_value(malloced(big.c_str()));
    push_number(1);
    push_number(2);
    svalue_t *args = base + 1;
    constexpr int frames = 12;
    for (int k = 0; k < frames; k++) {
        control_stack[k] = control_stack_t{};
        control_stack[k].framekind = FRAME_FUNCTION;
        control_stack[k].fr.table_index = 2;
        // The bottom frame has no caller to save. From the next one on, each frame records that
        // the one below it is in do_it at offset 31.
        if (k > 0) {
            control_stack[k].prog = &prog;
            control_stack[k].ob = room;
            control_stack[k].pc = at(31);
            control_stack[k].fp = args;
        }
    }
    csp = &control_stack[frames - 1];
    current_prog = &prog;
    current_object = room;
    pc = at(5);
    fp = args;
    testing::internal::CaptureStderr();
    dump_trace(0);
    std::string log = testing::internal::GetCapturedStderr();
    // Up to 300 bytes per frame are allowed for places and marks on top of the budget. The lower
    // bound in the next check shows that the budget was really used up, so the test does not pass
    // on a short trace.
    EXPECT_LT(log.size(), size_t(TRACE_TEXT_BUDGET + frames * 300));
    EXPECT_GT(log.size(), size_t(TRACE_TEXT_BUDGET));
    // The newest frame is written last, so the end of the log shows a frame that came after the
    // budget was spent.
    std::string tail = log.substr(log.size() - 200);
    EXPECT_NE(tail.find("arguments were (...)\nlocals were: ...\n--- end trace ---\n"),
              std::string::npos)
        << tail;
    drop_stack();
}

// An error while tracing (here the value stack overflows when the printer
// asks for an object's name) abandons the trace; nothing is left half-done.
TEST_F(Trace, ErrorWhileTracingAbandonsTheTrace) {
    build_stack();
    svalue_t *args = fp;
    // The string is released before its slot is overwritten, or its reference would be lost. From
    // here on do_it's second argument is an object, whose name the printer has to ask for.
    free_svalue(&args[1], "test");
    args[1] = obj_value(room);
    // The count is taken with the object already in its slot, so a difference later can only come
    // from the trace.
    uint32_t room_refs = room->ref;
    // One free slot is left, which is enough for the stack to be valid but not for the call that
    // asks for the name.
    while (end_of_stack - sp > 1)
        push_number(0);
    testing::internal::CaptureStderr();
    const char *hb = dump_trace(0);
    std::string log = testing::internal::GetCapturedStderr();
    // An abandoned trace returns null even though a heart_beat frame is on the stack.
    EXPECT_EQ(hb, nullptr);
    // The trace stops at the failing value; what follows is the report of
    // the overflow itself.
    size_t failed_at = log.find("stack overflow");
    ASSERT_NE(failed_at, std::string::npos) << log;
    std::string abandoned = log.substr(0, failed_at);
    EXPECT_EQ(abandoned.rfind("--- trace ---\n", 0), 0u) << log;
    EXPECT_NE(abandoned.find("   in do_it() at /obj/inc.h:3\n"), std::string::npos) << log;
    EXPECT_EQ(abandoned.find("--- end trace ---"), std::string::npos) << log;
    EXPECT_EQ(room->ref, room_refs);
    // The flag is cleared by hand, so that the check at the end speaks for the second trace alone.
    too_deep_error = 0;
    EXPECT_EQ(printed(arr_value(&the_null_array)), "({ })") << "the printer is usable again";

    // The report of a runaway error (with the recent instructions) asks the
    // master nothing, so the same stack traces to the end.
    testing::internal::CaptureStderr();
    EXPECT_STREQ(dump_trace(1), "obj/room");
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("arguments were (1,/obj/room)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("--- end trace ---\n"), std::string::npos);
    EXPECT_EQ(too_deep_error, 0);
    // This also pops the numbers that filled the stack, since the count is taken from the recorded
    // base.
    drop_stack();
}

} // namespace

// ==== Traces of code the interpreter runs ====

namespace {

using asm_test::Code;
using asm_test::ProgramBuilder;
using asm_test::TestObject;

// obj/deep.c: a() calls b(7), which divides by zero; every byte of code is
// on line 5 of the file.
class RunTrace : public asm_test::Machine {
  protected:
    // Unlike the frames built by hand above, these come from bytecode that the interpreter really
    // runs, so the saved positions are its own.
    void SetUp() override {
        Machine::SetUp();
        ProgramBuilder b("obj/deep.c");
        // The two numbers are arguments and locals: a has none of either, b has one of each. The
        // local is not assigned, so it is traced as 0.
        b.declare("a", 0, 0).declare("b", 1, 1);
        b.code("a").num(7).call(b.index("b"), 1).ret();
        b.code("b").one().zero().op(F_DIVIDE).ret();
        prog = b.build();
        prog->file_info = make_block({{100, 1}}, {{255, 5}, {255, 5}});
        ob.emplace(prog, "obj/deep");
        trace_arguments = trace_locals = 1;
    }
    // The order matters: the last result is cleared and the global master pointer is reset before
    // the objects go, and the objects go before the programs they run. The master's program exists
    // only in tests that called make_master.
    void TearDown() override {
        trace_arguments = trace_locals = 0;
        clear_ret();
        master_ob = nullptr;
        master.reset();
        if (master_prog) free_prog(master_prog, 1);
        ob.reset();
        free_prog(prog, 1);
        Machine::TearDown();
    }
    // A master whose error_handler keeps the error mapping in v0.
    void make_master() {
        ProgramBuilder b("secure/master.c");
        b.variables(1).declare("error_handler", 2, 0);
        // The code pushes the first argument, the error mapping, and stores it in global variable
        // 0, where the test can read it after the run has ended.
        b.code("error_handler").local(0).global_lvalue(0).op(F_VOID_ASSIGN).ret0();
        master_prog = b.build();
        master.emplace(master_prog, "secure/master");
        get_master_applies(master->ob);
        master_ob = master->ob;
    }

    program_t *prog = nullptr, *master_prog = nullptr;
    // The objects can be built only once their programs exist and must be destroyed before them,
    // so they are optional and are filled and reset by hand.
    std::optional<TestObject> ob, master;
};

TEST_F(RunTrace, DebugLogTraceOfAnUncaughtError) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(ob->ob, "a"), "*Division by zero\n");
    std::string log = testing::internal::GetCapturedStderr();
    // The expected part is searched for inside the log, which may hold more than the trace. The
    // failing function b is on top and so has the quoted form, while its caller a has the long
    // one.
    EXPECT_NE(log.find("--- trace ---\n"
                       "Object: /obj/deep, Program: /obj/deep.c\n"
                       "   in a() at /obj/deep.c:5\n"
                       "arguments were ()\n"
                       "'              b' in '/          obj/deep.c' ('/            obj/deep') "
                       "/obj/deep.c:5\n"
                       "arguments were (7)\n"
                       "locals were: 0\n"
                       "--- end trace ---\n"),
              std::string::npos)
        << log;
}

TEST_F(RunTrace, TraceHandedToTheMaster) {
    make_master();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(ob->ob, "a"), "*Division by zero\n");
    // The capture has to be ended, but its text is not needed: this test looks at the values the
    // handler received.
    testing::internal::GetCapturedStderr();
    svalue_t *report = &master->ob->variables[0];
    ASSERT_EQ(report->type, T_MAPPING);
    svalue_t *trace = find_string_in_mapping(report->u.map, "trace");
    ASSERT_EQ(trace->type, T_ARRAY);
    ASSERT_EQ(trace->u.arr->size, 2u);
    EXPECT_EQ(trace->u.arr->ref, 1u) << "the error mapping holds the one reference";
    const char *names[] = {"a", "b"};
    // The oldest frame comes first again, so the caller a is entry 0 and the failing b is entry 1.
    for (int i = 0; i < 2; i++) {
        mapping_t *frame = trace->u.arr->item[i].u.map;
        EXPECT_STREQ(find_string_in_mapping(frame, "function")->u.string, names[i]);
        EXPECT_STREQ(find_string_in_mapping(frame, "program")->u.string, "/obj/deep.c");
        EXPECT_STREQ(find_string_in_mapping(frame, "file")->u.string, "/obj/deep.c");
        EXPECT_EQ(find_string_in_mapping(frame, "line")->u.number, 5);
        EXPECT_EQ(find_string_in_mapping(frame, "object")->u.ob, ob->ob);
    }
    array_t *args = find_string_in_mapping(trace->u.arr->item[1].u.map, "arguments")->u.arr;
    ASSERT_EQ(args->size, 1u);
    EXPECT_EQ(args->item[0].u.number, 7);
    // The stored mapping, and the trace inside it, is released here and the variable is set to a
    // plain number, so that destroying the master does not release it a second time.
    free_svalue(report, "test");
    *report = const0;
}

} // namespace
