// The bytecode format: opcode numbers, operand encodings and their readers and
// writers, multi-push items, foreach flags, switch tables, function constructors.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "values/funptr.h"

// ==== Opcodes ====
//
// An instruction is one opcode byte followed by its operands. Operands are
// unaligned and little-endian. Stack effects are written "removed -> pushed",
// rightmost on top; lv is a T_LVALUE value. Branch offsets are u16 counted
// from the address of the offset field itself: forward to field + offset,
// backward to field - offset; a branch not taken continues after the field.
enum : int {
    F_POP = 1,                    // x -> ; released
    F_PUSH = 2,                   // u8 n, n item bytes: pushes n values (push items below)
    F_EFUN0 = 3,                  // u8 e: efun 222+e with 0 arguments
    F_EFUN1 = 4,                  // u8 e: efun 222+e with 1 argument
    F_EFUN2 = 5,                  // u8 e: efun 222+e with 2 arguments
    F_EFUN3 = 6,                  // u8 e: efun 222+e with 3 arguments
    F_EFUNV = 7,                  // u8 n, u8 e: efun 222+e with n + num_varargs arguments
    F_SHORT_INT = 8,              // i16: -> number
    F_NUMBER = 9,                 // i32: -> number
    F_REAL = 10,                  // f32: -> float
    F_BYTE = 11,                  // u8: -> number 0..255
    F_NBYTE = 12,                 // u8: -> number -255..0 (minus the byte)
    F_STRING = 13,                // u16 index: -> program string, one new reference
    F_SHORT_STRING = 14,          // u8 index: as F_STRING
    F_CONST0 = 15,                // -> 0
    F_CONST1 = 16,                // -> 1
    F_AGGREGATE = 17,             // u16 n: n values -> array (n + num_varargs, cleared)
    F_AGGREGATE_ASSOC = 18,       // u16 n: key value ... -> mapping (n + num_varargs)
    F_BREAK_POINT = 19,           // checks the frame's stack depth
    F_BRANCH_WHEN_ZERO = 20,      // u16 fwd: x -> ; branches when x is the number 0
    F_BRANCH_WHEN_NON_ZERO = 21,  // u16 fwd: x -> ; branches unless x is the number 0
    F_BRANCH = 22,                // u16 fwd
    F_BBRANCH_WHEN_ZERO = 23,     // u16 back: as 20, backwards
    F_BBRANCH_WHEN_NON_ZERO = 24, // u16 back: as 21, backwards
    F_BBRANCH = 25,               // u16 back
    F_BRANCH_NE = 26,             // u16 fwd: a b -> ; branches when a != b
    F_BRANCH_GE = 27,             // u16 fwd: a b -> ; branches when a >= b
    F_BRANCH_LE = 28,             // u16 fwd: a b -> ; branches when a <= b
    F_BRANCH_EQ = 29,             // u16 fwd: a b -> ; branches when a == b
    F_BBRANCH_LT = 30,            // u16 back: a b -> ; branches back when a < b
    F_FOREACH = 31,               // u8 flags, u8 var, [u8 var]: container -> loop state
    F_NEXT_FOREACH = 32,          // u16 back: next element, or falls into F_EXIT_FOREACH
    F_EXIT_FOREACH = 33,          // removes the loop state
    F_LOOP_COND_LOCAL = 34,       // u8 a, u8 b, u16 back: while local a < local b
    F_LOOP_COND_NUMBER = 35,      // u8 a, i32 n, u16 back: while local a < n
    F_LOOP_INCR = 36,             // u8 a: local a += 1; a following 34 or 35 runs at once
    F_WHILE_DEC = 37,             // u8 a, u16 back: local a -= 1; back while the old value != 0
    F_LOR = 38,                   // u16 fwd: x true: branch keeping x; else x ->
    F_LAND = 39,                  // u16 fwd: x the number 0: branch keeping x; else x ->
    F_CATCH = 40,                 // u16 end: runs the following block under a catch -> value
    F_END_CATCH = 41,             // ends a catch block normally
    F_TIME_EXPRESSION = 42,       // -> seconds microseconds
    F_END_TIME_EXPRESSION = 43,   // s us -> elapsed microseconds
    F_SWITCH = 44,                // u8 type, u16 table, u16 end, u16 default: key ->
    F_CALL = 45,                  // u16 function, u8 args
    F_CALL_INHERITED = 46,        // u8 inherit, u16 function, u8 args
    F_RETURN = 47,                // returns the top value
    F_RETURN_ZERO = 48,           // returns 0
    F_EQ = 49,                    // a b -> a == b
    F_NE = 50,                    // a b -> a != b
    F_LE = 51,                    // a b -> a <= b
    F_LT = 52,                    // a b -> a < b
    F_GE = 53,                    // a b -> a >= b
    F_GT = 54,                    // a b -> a > b
    F_INC = 55,                   // lv -> ; target += 1
    F_DEC = 56,                   // lv -> ; target -= 1
    F_PRE_INC = 57,               // lv -> new value
    F_POST_INC = 58,              // lv -> old value
    F_PRE_DEC = 59,               // lv -> new value
    F_POST_DEC = 60,              // lv -> old value
    F_TRANSFER_LOCAL = 61,        // u8 a: -> local a, moved (the local becomes a T_FREED 0)
    F_MAKE_REF = 62,              // u8 producer opcode: lv -> reference
    F_KILL_REFS = 63,             // u8 n: ends the n newest references
    F_LOCAL = 64,                 // u8 a: -> copy of local a
    F_LOCAL_LVALUE = 65,          // u8 a: -> lv of local a
    F_REF = 66,                   // u8 a: -> copy of what the reference in local a designates
    F_REF_LVALUE = 67,            // u8 a: -> lv of that
    F_GLOBAL = 68,                // u8 v: -> copy of variable v + variable_index_offset
    F_GLOBAL_LVALUE = 69,         // u8 v: -> lv of that variable
    F_MEMBER = 70,                // u8 m: class -> member m
    F_MEMBER_LVALUE = 71,         // u8 m: class -> lv of member m
    F_INDEX = 72,                 // i x -> x[i]
    F_INDEX_LVALUE = 73,          // i lv -> lv of x[i]
    F_RINDEX = 74,                // i x -> x[<i]
    F_RINDEX_LVALUE = 75,         // i lv -> lv of x[<i]
    F_NN_RANGE = 76,              // i j x -> x[i..j]
    F_NN_RANGE_LVALUE = 77,       // i j lv -> range lvalue x[i..j]
    F_RN_RANGE = 78,              // x[<i..j]
    F_RN_RANGE_LVALUE = 79,       // range lvalue x[<i..j]
    F_RR_RANGE = 80,              // x[<i..<j]
    F_RR_RANGE_LVALUE = 81,       // range lvalue x[<i..<j]
    F_NR_RANGE = 82,              // x[i..<j]
    F_NR_RANGE_LVALUE = 83,       // range lvalue x[i..<j]
    F_NE_RANGE = 84,              // i x -> x[i..]
    F_RE_RANGE = 85,              // i x -> x[<i..]
    F_ADD_EQ = 86,                // b lv -> new value
    F_SUB_EQ = 87,
    F_AND_EQ = 88,
    F_OR_EQ = 89,
    F_XOR_EQ = 90,
    F_LSH_EQ = 91,
    F_RSH_EQ = 92,
    F_MULT_EQ = 93,
    F_DIV_EQ = 94,
    F_MOD_EQ = 95,
    F_ASSIGN = 96,            // b lv -> b
    F_VOID_ADD_EQ = 97,       // b lv ->
    F_VOID_ASSIGN = 98,       // b lv -> (b moved into the target)
    F_VOID_ASSIGN_LOCAL = 99, // u8 a: b -> (b moved into local a)
    F_ADD = 100,              // a b -> a + b
    F_SUBTRACT = 101,
    F_MULTIPLY = 102,
    F_DIVIDE = 103,
    F_MOD = 104,
    F_AND = 105,
    F_OR = 106,
    F_XOR = 107,
    F_LSH = 108,
    F_RSH = 109,
    F_NOT = 110,                  // a -> !a
    F_NEGATE = 111,               // a -> -a
    F_COMPL = 112,                // a -> ~a
    F_FUNCTION_CONSTRUCTOR = 113, // u8 kind, the kind's operands: -> function pointer
    F_SIMUL_EFUN = 114,           // u16 index, u8 args (+ num_varargs)
    F_SSCANF = 115,               // u8 result slots
    F_PARSE_COMMAND = 116,        // u8 result slots
    F_NEW_CLASS = 117,            // u8 class: member values -> instance
    F_NEW_EMPTY_CLASS = 118,      // u8 class: -> instance, members 0
    F_EXPAND_VARARGS = 119,       // u8 depth: spreads an array in place (below)
};

constexpr int LAST_INSTRUCTION = F_EXPAND_VARARGS;

// Efun opcodes. 120..221 are called by their opcode alone and always receive
// exactly one argument (the compiler supplies defaults); 222..355 follow a
// prefix instruction F_EFUN0..3 or F_EFUNV and are stored as opcode - 222.
constexpr int EFUN_BASE = 120;
constexpr int EFUN_ONE_BYTE_MAX = 221;
constexpr int EFUN_PREFIX_BASE = 222;
constexpr int EFUN_MAX = 355;
constexpr int NUM_EFUNS = EFUN_MAX - EFUN_BASE + 1; // entries of efun_table

// F_<NAME> for every efun, from the one efun list.
enum : int {
#define EFUN(name, NAME, opcode, ...) F_##NAME = opcode,
#define ALIAS(...)
#include "compiler/efun_defs.h"
};

// ==== Operand readers and writers ====
//
// Operands sit at any byte position; they are copied, never read through a
// cast pointer, and stored little-endian whatever the host's byte order.
namespace bytecode_detail {
template <typename T> inline T load_le(const unsigned char *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        unsigned char b[sizeof v];
        std::memcpy(b, &v, sizeof v);
        for (size_t i = 0; i < sizeof v / 2; i++) {
            unsigned char t = b[i];
            b[i] = b[sizeof v - 1 - i];
            b[sizeof v - 1 - i] = t;
        }
        std::memcpy(&v, b, sizeof v);
    }
    return v;
}
template <typename T> inline void store_le(unsigned char *p, T v) {
    std::memcpy(p, &v, sizeof v);
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        for (size_t i = 0; i < sizeof v / 2; i++) {
            unsigned char t = p[i];
            p[i] = p[sizeof v - 1 - i];
            p[sizeof v - 1 - i] = t;
        }
    }
}
} // namespace bytecode_detail

inline uint8_t read_u8(const unsigned char *p) {
    return *p;
}
inline uint16_t read_u16(const unsigned char *p) {
    return bytecode_detail::load_le<uint16_t>(p);
}
inline int16_t read_i16(const unsigned char *p) {
    return bytecode_detail::load_le<int16_t>(p);
}
inline int32_t read_i32(const unsigned char *p) {
    return bytecode_detail::load_le<int32_t>(p);
}
inline uint64_t read_u64(const unsigned char *p) {
    return bytecode_detail::load_le<uint64_t>(p);
}
inline float read_f32(const unsigned char *p) {
    return std::bit_cast<float>(bytecode_detail::load_le<uint32_t>(p));
}

inline void write_u8(unsigned char *p, uint8_t v) {
    *p = v;
}
inline void write_u16(unsigned char *p, uint16_t v) {
    bytecode_detail::store_le(p, v);
}
inline void write_i16(unsigned char *p, int16_t v) {
    bytecode_detail::store_le(p, v);
}
inline void write_i32(unsigned char *p, int32_t v) {
    bytecode_detail::store_le(p, v);
}
inline void write_u64(unsigned char *p, uint64_t v) {
    bytecode_detail::store_le(p, v);
}
inline void write_f32(unsigned char *p, float v) {
    bytecode_detail::store_le(p, std::bit_cast<uint32_t>(v));
}

// Branch targets: the operand counts from its own address.
inline const unsigned char *branch_forward(const unsigned char *field) {
    return field + read_u16(field);
}
inline const unsigned char *branch_backward(const unsigned char *field) {
    return field - read_u16(field);
}
// The u16 that makes a branch whose field is at `field` reach `target` (code
// offsets); -1 when the distance does not fit 16 bits or points the wrong way.
inline int32_t forward_branch_value(uint32_t field, uint32_t target) {
    return target >= field && target - field <= 0xffff ? int32_t(target - field) : -1;
}
inline int32_t backward_branch_value(uint32_t field, uint32_t target) {
    return field >= target && field - target <= 0xffff ? int32_t(field - target) : -1;
}

// Instructions whose one byte operand is a local slot.
inline bool opcode_has_local_slot(int op) {
    switch (op) {
    case F_LOCAL:
    case F_LOCAL_LVALUE:
    case F_REF:
    case F_REF_LVALUE:
    case F_TRANSFER_LOCAL:
    case F_LOOP_INCR:
    case F_WHILE_DEC:
    case F_VOID_ASSIGN_LOCAL:
        return true;
    default:
        return false;
    }
}

// ==== Operand layouts ====
//
// The operand bytes of each opcode 0..119 as a string of field letters:
// 'b' u8, 'w' u16, 's' i16, 'i' i32, 'f' f32. Three instructions have operands
// of variable length: F_PUSH (its count byte, then that many items), F_FOREACH
// (the flags byte, then one variable byte, or two with FOREACH_MAPPING) and
// F_FUNCTION_CONSTRUCTOR (the kind byte, then the kind's fields).
extern const char *const operand_layout[LAST_INSTRUCTION + 1];

// Bytes of the instruction at pc, opcode included; efun opcodes (120 and up)
// are one byte. The inline body of a functional constructor and the case
// table of a switch are not part of their instruction (the body follows it;
// the table lies where its operands say). 0 for an opcode that is not an
// instruction (0, or a constructor of an unknown kind).
int instruction_length(const unsigned char *pc);
// The length of each opcode's instruction where the opcode alone gives it;
// 0 where its operands decide, or for an opcode that is not an instruction.
extern const std::array<uint8_t, 256> fixed_instruction_length;

// ==== Multi-push items (F_PUSH) ====
//
// Each item byte: the top two bits the kind, the low six the operand 0..63.
// A global or local holding a destructed object is first set to const0u in
// the variable itself, then copied. Items are pushed in order.
constexpr int PUSH_STRING = 0x00; // program string n
constexpr int PUSH_NUMBER = 0x40; // the number n
constexpr int PUSH_GLOBAL = 0x80; // object variable n + variable_index_offset
constexpr int PUSH_LOCAL = 0xC0;  // local n
constexpr int PUSH_WHAT = 0xC0;   // the kind bits
constexpr int PUSH_MASK = 0x3F;   // the operand bits
constexpr int PUSH_MAX_OPERAND = 63;
constexpr int PUSH_MAX_ITEMS = 255;

inline uint8_t push_item(int kind, int operand) {
    return uint8_t(kind | (operand & PUSH_MASK));
}
inline int push_item_kind(uint8_t item) {
    return item & PUSH_WHAT;
}
inline int push_item_operand(uint8_t item) {
    return item & PUSH_MASK;
}

// ==== Foreach (F_FOREACH flags byte) ====
//
// Over a mapping (FOREACH_MAPPING): variable 1 is the key (an object variable
// with FOREACH_LEFT_GLOBAL, else a local), variable 2 the value (an object
// variable with FOREACH_RIGHT_GLOBAL, a reference with FOREACH_REF, else a
// local). Loop state, bottom to top: the mapping; the array of its keys; the
// cursor; an lv of the key variable; an lv (or T_REF) of the value variable.
// The mapping is locked (MAP_LOCKED) for the loop so that its value slots stay
// in place; F_EXIT_FOREACH unlocks it.
//
// Over an array or a string: one variable, chosen by FOREACH_RIGHT_GLOBAL or
// FOREACH_REF (FOREACH_LEFT_GLOBAL is ignored). State: the array or string;
// the cursor; an lv or T_REF of the variable. A loop by reference over a
// string first makes the string private (unlink_string_svalue) and iterates
// over that copy, so shared and constant text is never written.
//
// The cursor is a T_NUMBER slot: u points at the next key, element or
// character, and `extra` holds the full 32-bit count of those left (a string
// of 65536 or more characters loops over every one of them); `subtype` is 0.
//
// F_FOREACH raises stack_in_use_as_temporary by one, F_EXIT_FOREACH lowers it.
constexpr int FOREACH_LEFT_GLOBAL = 1;
constexpr int FOREACH_RIGHT_GLOBAL = 2;
constexpr int FOREACH_REF = 4;
constexpr int FOREACH_MAPPING = 8;

// ==== Switch tables (F_SWITCH) ====
//
// Let P be the address of the type byte (the first operand). Operands: the
// type byte, then u16 table, u16 table end and u16 default, all relative to P.
// The case bodies follow the operands, then an F_BRANCH over the table, then
// the table from P + table to P + end.
//
// Type byte: a high nibble of 0xF means integer keys and the low nibble is
// the kind; any other high nibble means string keys, the kind being the high
// nibble (the low nibble is then 0xF).
//
// Kinds 0..13: rows sorted by key, kind = floor(log2(rows)), 0 for no rows.
// Integer rows are 6 bytes {i32 key, u16 offset}, ascending as signed
// numbers. String rows are 10 bytes {u64 key, u16 offset}: the key is the
// address of the program's shared string for the label (0 for a case 0),
// ascending as unsigned numbers; after a program is loaded with new string
// addresses its string tables must be sorted again. A row offset is the
// case's position relative to P, never 0 or 1; a range lo..hi is the two rows
// (lo, SWITCH_RANGE_START) and (hi, offset of the range's code).
//
// Kind 14 (SWITCH_DIRECT, integer keys only): one u16 offset per key from the
// smallest upwards, then the i32 smallest key; an offset of 0 is the default.
//
// Any other kind is malformed code: fatal "unsupported switch table format.\n".
constexpr int SWITCH_DIRECT = 14;
constexpr int SWITCH_INTEGER_KEYS = 0xF0; // high nibble of an integer table's type
constexpr int SWITCH_INT_ROW_SIZE = 6;
constexpr int SWITCH_STRING_ROW_SIZE = 10;
constexpr uint16_t SWITCH_RANGE_START = 1;
constexpr int SWITCH_OPERANDS_SIZE = 7; // type byte and three u16 offsets

struct switch_operands_t {
    uint8_t type;
    uint16_t table; // start of the table, relative to P
    uint16_t end;   // end of the table, relative to P
    uint16_t deflt; // the default's code, relative to P
};

inline switch_operands_t read_switch_operands(const unsigned char *p) {
    return {read_u8(p), read_u16(p + 1), read_u16(p + 3), read_u16(p + 5)};
}
inline void write_switch_operands(unsigned char *p, const switch_operands_t &s) {
    write_u8(p, s.type);
    write_u16(p + 1, s.table);
    write_u16(p + 3, s.end);
    write_u16(p + 5, s.deflt);
}

inline bool switch_has_string_keys(uint8_t type) {
    return (type & 0xF0) != SWITCH_INTEGER_KEYS;
}
inline int switch_kind(uint8_t type) {
    return switch_has_string_keys(type) ? type >> 4 : type & 0x0F;
}
// floor(log2(rows)), 0 for an empty table.
inline int switch_kind_for_rows(uint32_t rows) {
    return rows ? 31 - std::countl_zero(rows) : 0;
}
inline uint8_t switch_type_byte(bool string_keys, int kind) {
    return string_keys ? uint8_t((kind << 4) | 0x0F) : uint8_t(SWITCH_INTEGER_KEYS | kind);
}

inline void write_int_switch_row(unsigned char *row, int32_t key, uint16_t offset) {
    write_i32(row, key);
    write_u16(row + 4, offset);
}
inline void write_string_switch_row(unsigned char *row, uintptr_t key, uint16_t offset) {
    write_u64(row, uint64_t(key));
    write_u16(row + 8, offset);
}

// The offset, relative to P, of the code that the key selects: its case, or
// the default. P is the address of the switch's type byte. A string key is
// the address of a shared string, or 0 for the number 0. A table of the
// wrong key kind, an unknown kind or a table whose size does not match its
// rows is fatal.
uint16_t switch_lookup_int(const unsigned char *p, int32_t key);
uint16_t switch_lookup_string(const unsigned char *p, uintptr_t key);

// ==== Function constructors (F_FUNCTION_CONSTRUCTOR) ====
//
// By the kind byte:
//   FP_LOCAL: u16 runtime function index;  FP_EFUN: u16 efun opcode;
//   FP_SIMUL: u16 simul_efun index. Each consumes the bound-argument value
//     below it (an array, or 0).
//   FP_FUNCTIONAL (or | FP_NOT_BINDABLE): u8 argument count, u16 code length;
//     consumes the bound-argument value. With FP_MANY_ARGS in the kind byte
//     the count is 256 more than the byte (a functional that uses $256).
//   FP_ANONYMOUS (or | FP_NOT_BINDABLE): u8 argument count, u8 local count,
//     u16 code length; no bound-argument value.
// The two inline kinds are followed by their code (the length counts from the
// byte after the length field), and execution continues after it. Any other
// kind is fatal "Tried to make unknown type of function pointer.\n".
struct function_constructor_t {
    int kind;                  // the kind byte as written
    uint16_t index;            // FP_LOCAL, FP_EFUN, FP_SIMUL
    uint16_t num_arg;          // inline kinds
    uint8_t num_local;         // FP_ANONYMOUS
    uint16_t code_length;      // inline kinds
    const unsigned char *code; // inline kinds: first byte of the body
    const unsigned char *next; // the first byte after the instruction and body
};

// Decodes the operands that follow the opcode (p points at the kind byte);
// false for an unknown kind.
bool read_function_constructor(const unsigned char *p, function_constructor_t *out);

// ==== Varargs (F_EXPAND_VARARGS u8 d) ====
//
// The value d slots below the top must be an array (else "Item being
// expanded with ... is not an array\n"); it is replaced in place by its
// elements, the values above it moving up or down, and num_varargs grows by
// size - 1. Before moving anything the interpreter checks the room:
// check_stack(size - 1), so an array larger than the free stack raises
// "stack overflow" (uncatchable) instead of writing past the stack. The next
// call, efun call or aggregate adds num_varargs to its count and clears it.

// ==== Catch and time measurement ====
//
// F_CATCH u16: offset, from the field, of the first instruction after the
// block; the block follows the operand and ends with F_END_CATCH.
// F_TIME_EXPRESSION pushes the seconds and microseconds of the microsecond
// clock and raises stack_in_use_as_temporary; F_END_TIME_EXPRESSION takes
// them, lowers it and pushes the elapsed microseconds.
