// Operand encodings, instruction lengths, function constructors and the
// switch tables with their lookup.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "interpreter/bytecode.h"
#include "tests/unit/driver_fixture.h"

namespace {

// ==== Operand encodings ====

using Operands = driver_test::DriverTest;

// Eight starting offsets cover each alignment of the widest operand; the last one writes bytes 7
// to 14, which still fits the 16. The writes overlap, so each value is checked before the next one
// replaces it.
TEST_F(Operands, LittleEndianAtAnyAlignment) {
    for (int at = 0; at < 8; at++) {
        unsigned char buf[16] = {};
        write_u16(buf + at, 0x1234);
        EXPECT_EQ(buf[at], 0x34);
        EXPECT_EQ(buf[at + 1], 0x12);
        EXPECT_EQ(read_u16(buf + at), 0x1234);

        write_i32(buf + at, 0x12345678);
        const unsigned char le[4] = {0x78, 0x56, 0x34, 0x12};
        EXPECT_EQ(memcmp(buf + at, le, 4), 0);
        EXPECT_EQ(read_i32(buf + at), 0x12345678);

        write_u64(buf + at, 0x0102030405060708ull);
        EXPECT_EQ(buf[at], 0x08);
        EXPECT_EQ(buf[at + 7], 0x01);
        EXPECT_EQ(read_u64(buf + at), 0x0102030405060708ull);
    }
}

// The odd offsets 1 and 3 keep the operands unaligned here as well.
TEST_F(Operands, RoundTripsOfEdgeValues) {
    unsigned char buf[9];
    for (uint16_t v : {0, 1, 0x7fff, 0x8000, 0xffff}) {
        write_u16(buf + 1, v);
        EXPECT_EQ(read_u16(buf + 1), v);
    }
    for (int16_t v : {int16_t(0), int16_t(-1), int16_t(SHRT_MIN), int16_t(SHRT_MAX)}) {
        write_i16(buf + 1, v);
        EXPECT_EQ(read_i16(buf + 1), v);
    }
    // F_SHORT_INT 0xFFFF pushes -1.
    buf[1] = 0xff;
    buf[2] = 0xff;
    EXPECT_EQ(read_i16(buf + 1), -1);
    for (int32_t v : {0, -1, INT_MIN, INT_MAX, 40000}) {
        write_i32(buf + 3, v);
        EXPECT_EQ(read_i32(buf + 3), v);
    }
    // Compared byte by byte because == takes -0.0f and 0.0f as equal and would miss a lost sign.
    // 1e-45f is a denormal, which must not be flushed to zero.
    for (float v : {0.0f, -0.0f, 1.5f, -3.25e10f, INFINITY, 1e-45f}) {
        write_f32(buf + 1, v);
        float back = read_f32(buf + 1);
        EXPECT_EQ(memcmp(&back, &v, 4), 0) << v;
    }
    // NaN never equals itself, and only its being a NaN is required, not its exact bits.
    write_f32(buf + 1, NAN);
    EXPECT_TRUE(std::isnan(read_f32(buf + 1)));
    write_f32(buf + 1, 1.0f);
    // 1.0f has the bits 0x3f800000, stored lowest byte first like the integers.
    const unsigned char one[4] = {0x00, 0x00, 0x80, 0x3f};
    EXPECT_EQ(memcmp(buf + 1, one, 4), 0);
}

// The distance is measured from the two-byte offset field itself, not from the opcode or the next
// instruction: a field at 10 holding 250 leads to 260, and a field at 260 holding 250 leads back
// to 10.
TEST_F(Operands, BranchOffsetsCountFromTheField) {
    unsigned char code[300] = {};
    write_u16(code + 10, 250);
    EXPECT_EQ(branch_forward(code + 10), code + 260);
    write_u16(code + 260, 250);
    EXPECT_EQ(branch_backward(code + 260), code + 10);

    // The value functions are the inverse, used when writing a branch. They give -1 when the
    // target lies in the wrong direction or more than 0xffff away, so callers must test for it
    // before storing 16 bits.
    EXPECT_EQ(forward_branch_value(10, 260), 250);
    EXPECT_EQ(forward_branch_value(10, 10 + 0xffff), 0xffff);
    EXPECT_EQ(forward_branch_value(10, 10 + 0x10000), -1);
    EXPECT_EQ(forward_branch_value(10, 9), -1);
    EXPECT_EQ(backward_branch_value(260, 10), 250);
    EXPECT_EQ(backward_branch_value(0x10000, 0), -1);
    EXPECT_EQ(backward_branch_value(5, 6), -1);
}

// The kind sits in the top two bits and the operand in the low six, so 63 is the largest operand.
// For example 0xC1 is 11 000001, local 1, and 0x85 is 10 000101, global 5.
TEST_F(Operands, PushItems) {
    const std::pair<int, int> items[] = {
        {PUSH_STRING, 0}, {PUSH_STRING, 63}, {PUSH_NUMBER, 0}, {PUSH_NUMBER, 63},
        {PUSH_GLOBAL, 1}, {PUSH_LOCAL, 0},   {PUSH_LOCAL, 63},
    };
    for (auto [kind, n] : items) {
        uint8_t item = push_item(kind, n);
        EXPECT_EQ(push_item_kind(item), kind);
        EXPECT_EQ(push_item_operand(item), n);
    }
    EXPECT_EQ(push_item(PUSH_LOCAL, 1), 0xC1);
    EXPECT_EQ(push_item(PUSH_NUMBER, 1), 0x41);
    EXPECT_EQ(push_item(PUSH_GLOBAL, 5), 0x85);
}

// ==== Instructions ====

// A piece of code with one instruction of every operand form, written with
// the writers and walked with instruction_length.
struct code_writer {
    std::vector<unsigned char> code;
    // Position of the next byte to be written, which is where the next instruction starts.
    size_t at() const { return code.size(); }
    // Appends one byte, cut to 8 bits; used for opcodes and for one-byte operands alike.
    void op(int b) { code.push_back(uint8_t(b)); }
    // Grows the code first and takes the address afterwards, since resize may move the storage.
    // The wider writers below keep the same order.
    void u16(uint16_t v) {
        code.resize(code.size() + 2);
        write_u16(&code[code.size() - 2], v);
    }
    void i16(int16_t v) {
        code.resize(code.size() + 2);
        write_i16(&code[code.size() - 2], v);
    }
    void i32(int32_t v) {
        code.resize(code.size() + 4);
        write_i32(&code[code.size() - 4], v);
    }
    void f32(float v) {
        code.resize(code.size() + 4);
        write_f32(&code[code.size() - 4], v);
    }
};

using Instructions = driver_test::DriverTest;

// In a layout string b is one byte, w two and i four, listed in the order of the operands after
// the opcode. "biw" is therefore 7 operand bytes and an instruction of 8. Opcode 0 has no layout.
TEST_F(Instructions, EveryOpcodeHasALayout) {
    EXPECT_EQ(operand_layout[0], nullptr);
    for (int op = 1; op <= LAST_INSTRUCTION; op++)
        ASSERT_NE(operand_layout[op], nullptr) << op;
    EXPECT_STREQ(operand_layout[F_CALL_INHERITED], "bwb");
    EXPECT_STREQ(operand_layout[F_LOOP_COND_NUMBER], "biw");
    EXPECT_STREQ(operand_layout[F_SWITCH], "bwww");
    EXPECT_STREQ(operand_layout[F_EFUNV], "bb");
}

// Works in two passes: the code is written while noting where each instruction starts, then
// instruction_length has to reproduce the distances between those starts.
TEST_F(Instructions, WalkDecodesEveryOperandForm) {
    code_writer w;
    struct mark {
        size_t at;
        int length;
    };
    std::vector<mark> marks;
    // The length stays 0 for now, because it is known only once the next instruction has been
    // started.
    auto start = [&](int op) {
        marks.push_back({w.at(), 0});
        w.op(op);
    };
    start(F_PUSH);
    // The count byte decides the length: three items make 1 + 1 + 3 = 5 bytes.
    w.op(3);
    w.op(push_item(PUSH_LOCAL, 1));
    w.op(push_item(PUSH_NUMBER, 2));
    w.op(push_item(PUSH_STRING, 3));
    start(F_EFUN2);
    // The operand is the distance from EFUN_PREFIX_BASE, which brings a larger efun number into
    // one byte; a reader adds the base again, as the checks further down do.
    w.op(F_FIND_OBJECT - EFUN_PREFIX_BASE);
    start(F_EFUNV);
    w.op(5);
    w.op(F_MAP - EFUN_PREFIX_BASE);
    start(F_SHORT_INT);
    w.i16(-300);
    start(F_NUMBER);
    w.i32(40000);
    start(F_REAL);
    w.f32(2.5f);
    start(F_NBYTE);
    w.op(5);
    start(F_STRING);
    w.u16(300);
    start(F_AGGREGATE_ASSOC);
    w.u16(4);
    start(F_FOREACH);
    w.op(FOREACH_REF);
    w.op(2);
    start(F_FOREACH);
    // The flag byte affects the length: with FOREACH_MAPPING two operand bytes follow it, where
    // the loop above has one, so the instruction takes 4 bytes instead of 3.
    w.op(FOREACH_MAPPING | FOREACH_LEFT_GLOBAL);
    w.op(1);
    w.op(3);
    start(F_NEXT_FOREACH);
    w.u16(20);
    start(F_LOOP_COND_LOCAL);
    w.op(0);
    w.op(1);
    w.u16(30);
    start(F_LOOP_COND_NUMBER);
    w.op(2);
    w.i32(-7);
    w.u16(40);
    start(F_WHILE_DEC);
    w.op(3);
    w.u16(50);
    start(F_CALL);
    w.u16(700);
    w.op(2);
    start(F_CALL_INHERITED);
    w.op(1);
    w.u16(9);
    w.op(0);
    start(F_SIMUL_EFUN);
    w.u16(12);
    w.op(3);
    start(F_SWITCH);
    // The table offsets name no place in this code. That doesn't matter to the walk, which counts
    // the opcode and its 7 operand bytes and does not follow them.
    w.op(0xF0);
    w.u16(20);
    w.u16(26);
    w.u16(7);
    start(F_FUNCTION_CONSTRUCTOR);
    w.op(FP_EFUN);
    w.u16(F_WRITE);
    start(F_FUNCTION_CONSTRUCTOR);
    // Opcode, kind, argument count and a two-byte body length make 5 bytes. The body is not part
    // of that length, so a walk goes on into the inline code and meets its instructions one by
    // one.
    w.op(FP_FUNCTIONAL | FP_NOT_BINDABLE);
    w.op(2);
    w.u16(1);
    start(F_RETURN); // the functional's body, one byte
    start(F_FUNCTION_CONSTRUCTOR);
    w.op(FP_ANONYMOUS);
    // An anonymous function has a count of locals after the count of arguments, which makes it one
    // byte longer than a functional: 6 bytes before its body.
    w.op(1);
    w.op(3);
    w.u16(1);
    start(F_RETURN_ZERO);
    start(F_SIZEOF);
    start(F_POP);
    // Each instruction ends where the next one starts, and the last one ends with the code.
    for (size_t i = 0; i < marks.size(); i++)
        marks[i].length = int((i + 1 < marks.size() ? marks[i + 1].at : w.at()) - marks[i].at);

    const unsigned char *c = w.code.data();
    size_t pos = 0;
    // The position advances by the expected length, not the returned one, so a wrong length is
    // reported for its own opcode and does not shift the checks after it.
    for (const mark &m : marks) {
        ASSERT_EQ(pos, m.at);
        EXPECT_EQ(instruction_length(c + pos), m.length) << "opcode " << int(c[pos]);
        pos += m.length;
    }
    EXPECT_EQ(pos, w.at());

    // The operands decode to what was written.
    auto at = [&](int i) { return c + marks[i].at + 1; };
    // The indexes count the start() calls above from 0, and at() skips the opcode. An instruction
    // added in the middle moves all later indexes, so it is simplest to add new ones at the end.
    EXPECT_EQ(at(0)[0], 3);
    EXPECT_EQ(push_item_kind(at(0)[1]), PUSH_LOCAL);
    EXPECT_EQ(at(1)[0] + EFUN_PREFIX_BASE, F_FIND_OBJECT);
    EXPECT_EQ(at(2)[0], 5);
    EXPECT_EQ(at(2)[1] + EFUN_PREFIX_BASE, F_MAP);
    EXPECT_EQ(read_i16(at(3)), -300);
    EXPECT_EQ(read_i32(at(4)), 40000);
    EXPECT_EQ(read_f32(at(5)), 2.5f);
    EXPECT_EQ(read_u16(at(7)), 300);
    // Offset 1 skips the byte before the number; the branch field follows the four bytes of the
    // number, at 1 + 4 = 5.
    EXPECT_EQ(read_i32(at(13) + 1), -7);
    EXPECT_EQ(read_u16(at(13) + 5), 40);
    EXPECT_EQ(read_u16(at(15)), 700);
    EXPECT_EQ(read_u16(at(16) + 1), 9);
    switch_operands_t s = read_switch_operands(at(18));
    EXPECT_EQ(s.type, 0xF0);
    EXPECT_EQ(s.table, 20);
    EXPECT_EQ(s.end, 26);
    EXPECT_EQ(s.deflt, 7);
}

// Length 0 means that the bytes can't be decoded, as for opcode 0 or an unknown constructor kind.
// A walker has to stop on it, since adding 0 would keep it in place forever. A push of no items is
// valid and takes 2 bytes.
TEST_F(Instructions, LengthsOfOddOpcodes) {
    const unsigned char zero[] = {0};
    EXPECT_EQ(instruction_length(zero), 0);
    const unsigned char unknown_kind[] = {F_FUNCTION_CONSTRUCTOR, 7, 0, 0};
    EXPECT_EQ(instruction_length(unknown_kind), 0);
    const unsigned char empty_push[] = {F_PUSH, 0};
    EXPECT_EQ(instruction_length(empty_push), 2);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int op = EFUN_BASE; op <= 255; op++) {
        const unsigned char efun[] = {uint8_t(op)};
        EXPECT_EQ(instruction_length(efun), 1) << op;
    }
}

// Offsets in the cases count from the kind byte. A functional has its code at 4, after the kind,
// one count and a 16-bit length; an anonymous function has a second count and its code at 5. With
// inline code, next is code plus code_length: 4 + 3 = 7 in the first functional.
TEST_F(Instructions, FunctionConstructors) {
    struct fc_case {
        std::vector<unsigned char> bytes; // from the kind byte
        int kind, index, num_arg, num_local, code_length;
        int code_at; // -1: no inline code
        int next_at;
    };
    const fc_case cases[] = {
        {{FP_LOCAL, 0x34, 0x12}, FP_LOCAL, 0x1234, 0, 0, 0, -1, 3},
        {{FP_EFUN, F_WRITE & 0xff, F_WRITE >> 8}, FP_EFUN, F_WRITE, 0, 0, 0, -1, 3},
        {{FP_SIMUL, 2, 0}, FP_SIMUL, 2, 0, 0, 0, -1, 3},
        {{FP_FUNCTIONAL, 2, 3, 0, F_CONST1, F_ADD, F_RETURN}, FP_FUNCTIONAL, 0, 2, 0, 3, 4, 7},
        {{0x45, 0, 1, 0, F_RETURN}, 0x45, 0, 0, 0, 1, 4, 5},
        // FP_MANY_ARGS: 256 more than the count byte
        {{0xC5, 0, 1, 0, F_RETURN}, 0xC5, 0, 256, 0, 1, 4, 5},
        {{FP_ANONYMOUS, 1, 4, 2, 0, F_CONST0, F_RETURN}, FP_ANONYMOUS, 0, 1, 4, 2, 5, 7},
        {{0x48, 0, 0, 0, 0}, 0x48, 0, 0, 0, 0, 5, 5},
    };
    for (const fc_case &c : cases) {
        // Left uninitialized on purpose of the checks below: the reader must also set the fields
        // that a kind doesn't use, such as index 0 for a functional and a null code for a plain
        // reference.
        function_constructor_t fc;
        ASSERT_TRUE(read_function_constructor(c.bytes.data(), &fc)) << c.kind;
        EXPECT_EQ(fc.kind, c.kind);
        EXPECT_EQ(fc.index, c.index);
        EXPECT_EQ(fc.num_arg, c.num_arg);
        EXPECT_EQ(fc.num_local, c.num_local);
        EXPECT_EQ(fc.code_length, c.code_length);
        EXPECT_EQ(fc.code, c.code_at < 0 ? nullptr : c.bytes.data() + c.code_at);
        EXPECT_EQ(fc.next, c.bytes.data() + c.next_at);
    }
    // The high bits must suit the kind: 0x45 and 0x48 are read above, while 0x42, 0x43, 0x82 and
    // 0x88 are refused.
    for (int kind : {0, 1, 6, 7, 9, 0x42, 0x43, 0x82, 0x88, 0xff}) {
        const unsigned char bytes[] = {uint8_t(kind), 0, 0, 0, 0};
        function_constructor_t fc;
        EXPECT_FALSE(read_function_constructor(bytes, &fc)) << kind;
    }
}

// ==== Switch tables ====

constexpr uint16_t DEFAULT = 7; // right after the operands: an empty body

// A switch block starting at P (the type byte): operands, then the table
// right after them (the case code is never run here, offsets just name it).
struct switch_block {
    std::vector<unsigned char> b;
    // Points into the vector, so it is valid only until b is resized or destroyed.
    const unsigned char *p() const { return b.data(); }
};

// Rows are written in the order given. The lookup halves the table, so a test has to list its keys
// in ascending signed order.
struct int_row {
    int32_t key;
    uint16_t offset;
};

// The table starts right after the operands, and the end operand is the size of the whole block.
// Both are 16-bit offsets from the type byte, so a block has to stay below 65536 bytes.
switch_block int_table(const std::vector<int_row> &rows) {
    switch_block s;
    s.b.resize(SWITCH_OPERANDS_SIZE + rows.size() * SWITCH_INT_ROW_SIZE);
    for (size_t i = 0; i < rows.size(); i++)
        write_int_switch_row(&s.b[SWITCH_OPERANDS_SIZE + i * SWITCH_INT_ROW_SIZE], rows[i].key,
                             rows[i].offset);
    write_switch_operands(&s.b[0], {switch_type_byte(false, switch_kind_for_rows(rows.size())),
                                    uint16_t(SWITCH_OPERANDS_SIZE), uint16_t(s.b.size()), DEFAULT});
    return s;
}

// The key is the address itself as an unsigned number, and the rows must ascend in that order.
struct string_row {
    uintptr_t key;
    uint16_t offset;
};

// Same block as int_table, but with rows wide enough for an address and a type byte that marks
// string keys.
switch_block string_table(const std::vector<string_row> &rows) {
    switch_block s;
    s.b.resize(SWITCH_OPERANDS_SIZE + rows.size() * SWITCH_STRING_ROW_SIZE);
    for (size_t i = 0; i < rows.size(); i++)
        write_string_switch_row(&s.b[SWITCH_OPERANDS_SIZE + i * SWITCH_STRING_ROW_SIZE],
                                rows[i].key, rows[i].offset);
    write_switch_operands(&s.b[0], {switch_type_byte(true, switch_kind_for_rows(rows.size())),
                                    uint16_t(SWITCH_OPERANDS_SIZE), uint16_t(s.b.size()), DEFAULT});
    return s;
}

// Stores no keys: entry i belongs to key min + i. Five offsets from -2 cover -2 to 2 and take 2 *
// 5 + 4 = 14 bytes after the operands.
switch_block direct_table(int32_t min, const std::vector<uint16_t> &offsets) {
    switch_block s;
    s.b.resize(SWITCH_OPERANDS_SIZE + 2 * offsets.size() + 4);
    for (size_t i = 0; i < offsets.size(); i++)
        write_u16(&s.b[SWITCH_OPERANDS_SIZE + 2 * i], offsets[i]);
    // The minimum takes the last four bytes, so a reader finds it by going back from the end
    // operand.
    write_i32(&s.b[s.b.size() - 4], min);
    write_switch_operands(&s.b[0], {switch_type_byte(false, SWITCH_DIRECT),
                                    uint16_t(SWITCH_OPERANDS_SIZE), uint16_t(s.b.size()), DEFAULT});
    return s;
}

using SwitchTables = driver_test::DriverTest;

// For searched tables the kind is the base-2 logarithm of the row count, rounded down: 9 rows give
// 3, and 10922 rows give 13. No rows count as kind 0. String tables keep the kind in the high half
// with F in the low half, as in 0x2F; integer tables do the reverse, as in 0xF3.
TEST_F(SwitchTables, TypeBytes) {
    const std::pair<uint32_t, int> kinds[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1},     {4, 2},
                                              {5, 2}, {8, 3}, {9, 3}, {10922, 13}};
    for (auto [rows, kind] : kinds)
        EXPECT_EQ(switch_kind_for_rows(rows), kind) << rows;
    EXPECT_EQ(switch_type_byte(true, switch_kind_for_rows(5)), 0x2F);
    EXPECT_EQ(switch_type_byte(false, switch_kind_for_rows(1)), 0xF0);
    EXPECT_EQ(switch_type_byte(false, switch_kind_for_rows(9)), 0xF3);
    EXPECT_EQ(switch_type_byte(false, SWITCH_DIRECT), 0xFE);
    EXPECT_EQ(switch_type_byte(true, 0), 0x0F);
    // Each list holds one form only, since the same kind is read from opposite halves of the byte.
    for (uint8_t t : {0x0F, 0x2F, 0xDF}) {
        EXPECT_TRUE(switch_has_string_keys(t));
        EXPECT_EQ(switch_kind(t), t >> 4);
    }
    for (uint8_t t : {0xF0, 0xF3, 0xFE}) {
        EXPECT_FALSE(switch_has_string_keys(t));
        EXPECT_EQ(switch_kind(t), t & 0xF);
    }
}

TEST_F(SwitchTables, OperandsRoundTrip) {
    unsigned char b[SWITCH_OPERANDS_SIZE];
    write_switch_operands(b, {0x3F, 0x1234, 0xFFFF, 7});
    switch_operands_t s = read_switch_operands(b);
    EXPECT_EQ(s.type, 0x3F);
    EXPECT_EQ(s.table, 0x1234);
    EXPECT_EQ(s.end, 0xFFFF);
    EXPECT_EQ(s.deflt, 7);
    // The 16-bit operands start right after the type byte, with the low byte first.
    EXPECT_EQ(b[1], 0x34);
    EXPECT_EQ(b[2], 0x12);
}

using SwitchLookup = driver_test::DriverTest;

// Every table size from one row up (the searches of 1, 2, 3 and 4 rows are
// the edge cases of the halving), probed at, between, below and above keys.
TEST_F(SwitchLookup, IntegerTablesOfEverySize) {
    for (int n = 1; n <= 20; n++) {
        std::vector<int_row> rows;
        for (int i = 0; i < n; i++)
            rows.push_back({10 * i - 50, uint16_t(100 + i)});
        switch_block s = int_table(rows);
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(switch_lookup_int(s.p(), rows[i].key), 100 + i) << n << " rows, key " << i;
            // Keys are ten apart, so a neighbour of one key is never another key and has to miss.
            EXPECT_EQ(switch_lookup_int(s.p(), rows[i].key + 1), DEFAULT) << n;
            EXPECT_EQ(switch_lookup_int(s.p(), rows[i].key - 1), DEFAULT) << n;
        }
        EXPECT_EQ(switch_lookup_int(s.p(), INT_MIN), DEFAULT) << n;
        EXPECT_EQ(switch_lookup_int(s.p(), INT_MAX), DEFAULT) << n;
    }
}

// The order must be signed. Compared as unsigned numbers, INT_MIN and -1 would come after INT_MAX,
// and the halving would turn the wrong way.
TEST_F(SwitchLookup, SignedOrderAndExtremeKeys) {
    switch_block s = int_table({{INT_MIN, 10}, {-1, 11}, {0, 12}, {INT_MAX, 13}});
    EXPECT_EQ(switch_lookup_int(s.p(), INT_MIN), 10);
    EXPECT_EQ(switch_lookup_int(s.p(), -1), 11);
    EXPECT_EQ(switch_lookup_int(s.p(), 0), 12);
    EXPECT_EQ(switch_lookup_int(s.p(), INT_MAX), 13);
    EXPECT_EQ(switch_lookup_int(s.p(), 1), DEFAULT);
    EXPECT_EQ(switch_lookup_int(s.p(), INT_MIN + 1), DEFAULT);
}

TEST_F(SwitchLookup, Ranges) {
    // case 3; case 10..20; case 25; case 30..30; case 40..50 (last)
    switch_block s = int_table({{3, 8},
                                {10, SWITCH_RANGE_START},
                                {20, 9},
                                {25, 10},
                                {30, SWITCH_RANGE_START},
                                {30, 11},
                                {40, SWITCH_RANGE_START},
                                {50, 12}});
    // A range takes two rows: the lower bound marked SWITCH_RANGE_START, then the upper bound with
    // the offset. Key 15 falls between rows 10 and 20 and gets 9, while 22 would fall between 20
    // and 25, where no range starts. The range 30..30 has the same key in both rows.
    const std::pair<int32_t, uint16_t> probes[] = {
        {2, DEFAULT},
        {3, 8},
        {4, DEFAULT},
        {9, DEFAULT},
        {10, 9},
        {11, 9},
        {15, 9},
        {19, 9},
        {20, 9},
        {21, DEFAULT},
        {24, DEFAULT},
        {25, 10},
        {26, DEFAULT},
        {29, DEFAULT},
        {30, 11},
        {31, DEFAULT},
        {39, DEFAULT},
        {40, 12},
        {45, 12},
        {50, 12},
        {51, DEFAULT},
        {INT_MIN, DEFAULT},
        {INT_MAX, DEFAULT},
    };
    for (auto [key, offset] : probes)
        EXPECT_EQ(switch_lookup_int(s.p(), key), offset) << key;

    // A range as the first rows, and one spanning every number.
    switch_block first = int_table({{-5, SWITCH_RANGE_START}, {5, 20}, {9, 21}});
    // Here the range has no row before it, so -6 must miss below the first row and not be taken as
    // part of the range.
    EXPECT_EQ(switch_lookup_int(first.p(), -6), DEFAULT);
    EXPECT_EQ(switch_lookup_int(first.p(), -5), 20);
    EXPECT_EQ(switch_lookup_int(first.p(), 0), 20);
    EXPECT_EQ(switch_lookup_int(first.p(), 6), DEFAULT);
    EXPECT_EQ(switch_lookup_int(first.p(), 9), 21);
    switch_block all = int_table({{INT_MIN, SWITCH_RANGE_START}, {INT_MAX, 30}});
    for (int32_t key : {INT_MIN, -1, 0, 1, INT_MAX})
        EXPECT_EQ(switch_lookup_int(all.p(), key), 30);
}

// The type byte is 0xF0 as for one row, so only the equal table and end offsets tell that there is
// nothing to search.
TEST_F(SwitchLookup, EmptyTableTakesTheDefault) {
    switch_block s = int_table({});
    EXPECT_EQ(s.b[0], 0xF0);
    for (int32_t key : {INT_MIN, 0, 1, INT_MAX})
        EXPECT_EQ(switch_lookup_int(s.p(), key), DEFAULT);
    switch_block t = string_table({});
    EXPECT_EQ(switch_lookup_string(t.p(), 0), DEFAULT);
    EXPECT_EQ(switch_lookup_string(t.p(), uintptr_t(&t)), DEFAULT);
}

TEST_F(SwitchLookup, DirectTables) {
    // keys -2..2; key 1 has no case of its own
    switch_block s = direct_table(-2, {10, 11, 12, 0, 14});
    // Key 1 is entry 1 - (-2) = 3, whose offset 0 means no case and so gives the default. An
    // offset of 0 would name the type byte itself, so it can't be a real target.
    const std::pair<int32_t, uint16_t> probes[] = {
        {-3, DEFAULT}, {-2, 10},           {-1, 11},           {0, 12}, {1, DEFAULT}, {2, 14},
        {3, DEFAULT},  {INT_MIN, DEFAULT}, {INT_MAX, DEFAULT},
    };
    for (auto [key, offset] : probes)
        EXPECT_EQ(switch_lookup_int(s.p(), key), offset) << key;

    // The distance to the minimum must not overflow.
    switch_block high = direct_table(INT_MAX - 1, {20, 21});
    EXPECT_EQ(switch_lookup_int(high.p(), INT_MAX), 21);
    // In 32 bits this distance would wrap around to 2, just past the two entries; one key lower in
    // the minimum's favour would be enough to hit a wrong case.
    EXPECT_EQ(switch_lookup_int(high.p(), INT_MIN), DEFAULT);
    switch_block low = direct_table(INT_MIN, {20});
    EXPECT_EQ(switch_lookup_int(low.p(), INT_MIN), 20);
    EXPECT_EQ(switch_lookup_int(low.p(), INT_MAX), DEFAULT);
}

// String keys are whole addresses: two keys that agree in their low 32 bits
// are different cases.
TEST_F(SwitchLookup, StringKeysAreFullWidthAddresses) {
    // a and b share the low half 0x00001000 and differ only above it. c has its top bit set and
    // comes last only when compared as unsigned.
    const uintptr_t a = uintptr_t(0x00007f0000001000ull), b = uintptr_t(0x00007f0100001000ull);
    const uintptr_t c = uintptr_t(0xffff800000000010ull);
    switch_block s = string_table({{0, 40}, {a, 41}, {b, 42}, {c, 43}});
    EXPECT_EQ(s.b[0], 0x2F);
    // Key 0 is an ordinary row here, not a mark for a missing case.
    EXPECT_EQ(switch_lookup_string(s.p(), 0), 40);
    EXPECT_EQ(switch_lookup_string(s.p(), a), 41);
    EXPECT_EQ(switch_lookup_string(s.p(), b), 42);
    EXPECT_EQ(switch_lookup_string(s.p(), c), 43);
    EXPECT_EQ(switch_lookup_string(s.p(), a + 1), DEFAULT);
    // The low half shared by a and b must not match either of them.
    EXPECT_EQ(switch_lookup_string(s.p(), uintptr_t(0x1000)), DEFAULT);
    EXPECT_EQ(switch_lookup_string(s.p(), c + 1), DEFAULT);

    // Real string addresses, sorted as unsigned numbers, every size.
    static const char texts[34][4] = {};
    // Even elements are keys and odd ones lie between them as misses. Addresses rise within an
    // array, so the rows are already sorted; 17 rows use elements up to 2 * 16 + 1 = 33, the last
    // of the 34.
    for (int n = 1; n <= 17; n++) {
        std::vector<string_row> rows;
        for (int i = 0; i < n; i++)
            rows.push_back({uintptr_t(texts[2 * i]), uint16_t(200 + i)});
        switch_block t = string_table(rows);
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(switch_lookup_string(t.p(), uintptr_t(texts[2 * i])), 200 + i) << n;
            EXPECT_EQ(switch_lookup_string(t.p(), uintptr_t(texts[2 * i + 1])), DEFAULT) << n;
        }
    }
}

using SwitchLookupDeath = driver_test::DriverTest;

TEST_F(SwitchLookupDeath, MalformedTablesAreFatal) {
    // In this style the child process runs the test again from its start, so the tables are built
    // anew there before the failing lookup.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    switch_block bad_kind = int_table({{1, 8}});
    bad_kind.b[0] = 0xFF;
    EXPECT_DEATH(switch_lookup_int(bad_kind.p(), 1), "unsupported switch table format");
    switch_block strings = string_table({{1, 8}});
    // A string table given to the integer lookup is refused by its type byte, before its rows
    // could be read with the wrong width.
    EXPECT_DEATH(switch_lookup_int(strings.p(), 1), "unsupported switch table format");
    switch_block direct_strings = string_table({});
    // String form with the kind of a direct table, which exists only for integer keys.
    direct_strings.b[0] = 0xEF;
    EXPECT_DEATH(switch_lookup_string(direct_strings.p(), 0), "unsupported switch table format");
    switch_block ragged = int_table({{1, 8}, {2, 9}});
    // Bytes 3 and 4 hold the end operand, after the type and the table offset. One byte less
    // leaves a table that isn't a whole number of rows.
    write_u16(&ragged.b[3], uint16_t(ragged.b.size() - 1));
    EXPECT_DEATH(switch_lookup_int(ragged.p(), 1), "unsupported switch table format");
    // The last row starts a range but has no row after it to give the upper bound and the offset.
    switch_block range_at_end = int_table({{1, SWITCH_RANGE_START}, {5, SWITCH_RANGE_START}});
    EXPECT_DEATH(switch_lookup_int(range_at_end.p(), 3), "unsupported switch table format");
}

} // namespace
