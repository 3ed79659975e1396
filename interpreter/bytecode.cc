// Operand layouts, instruction lengths, switch-table lookup and the decoding
// of function constructors.
#include "interpreter/bytecode.h"

#include "base/errors.h"

const char *const operand_layout[LAST_INSTRUCTION + 1] = {
    nullptr,                                     // 0: not an instruction
    "",                                          // F_POP
    "*",                                         // F_PUSH: u8 count, count items
    "b",                                         // F_EFUN0
    "b",                                         // F_EFUN1
    "b",                                         // F_EFUN2
    "b",                                         // F_EFUN3
    "bb",                                        // F_EFUNV
    "s",                                         // F_SHORT_INT
    "i",                                         // F_NUMBER
    "f",                                         // F_REAL
    "b",                                         // F_BYTE
    "b",                                         // F_NBYTE
    "w",                                         // F_STRING
    "b",                                         // F_SHORT_STRING
    "",                                          // F_CONST0
    "",                                          // F_CONST1
    "w",                                         // F_AGGREGATE
    "w",                                         // F_AGGREGATE_ASSOC
    "",                                          // F_BREAK_POINT
    "w",                                         // F_BRANCH_WHEN_ZERO
    "w",                                         // F_BRANCH_WHEN_NON_ZERO
    "w",                                         // F_BRANCH
    "w",                                         // F_BBRANCH_WHEN_ZERO
    "w",                                         // F_BBRANCH_WHEN_NON_ZERO
    "w",                                         // F_BBRANCH
    "w",                                         // F_BRANCH_NE
    "w",                                         // F_BRANCH_GE
    "w",                                         // F_BRANCH_LE
    "w",                                         // F_BRANCH_EQ
    "w",                                         // F_BBRANCH_LT
    "*",                                         // F_FOREACH: u8 flags, u8 variable, [u8 variable]
    "w",                                         // F_NEXT_FOREACH
    "",                                          // F_EXIT_FOREACH
    "bbw",                                       // F_LOOP_COND_LOCAL
    "biw",                                       // F_LOOP_COND_NUMBER
    "b",                                         // F_LOOP_INCR
    "bw",                                        // F_WHILE_DEC
    "w",                                         // F_LOR
    "w",                                         // F_LAND
    "w",                                         // F_CATCH
    "",                                          // F_END_CATCH
    "",                                          // F_TIME_EXPRESSION
    "",                                          // F_END_TIME_EXPRESSION
    "bwww",                                      // F_SWITCH
    "wb",                                        // F_CALL
    "bwb",                                       // F_CALL_INHERITED
    "",                                          // F_RETURN
    "",                                          // F_RETURN_ZERO
    "",      "", "", "", "", "",                 // F_EQ .. F_GT
    "",      "", "", "", "", "",                 // F_INC .. F_POST_DEC
    "b",                                         // F_TRANSFER_LOCAL
    "b",                                         // F_MAKE_REF
    "b",                                         // F_KILL_REFS
    "b",                                         // F_LOCAL
    "b",                                         // F_LOCAL_LVALUE
    "b",                                         // F_REF
    "b",                                         // F_REF_LVALUE
    "b",                                         // F_GLOBAL
    "b",                                         // F_GLOBAL_LVALUE
    "b",                                         // F_MEMBER
    "b",                                         // F_MEMBER_LVALUE
    "",      "", "", "",                         // F_INDEX .. F_RINDEX_LVALUE
    "",      "", "", "", "", "", "", "",         // F_NN_RANGE .. F_NR_RANGE_LVALUE
    "",      "",                                 // F_NE_RANGE, F_RE_RANGE
    "",      "", "", "", "", "", "", "", "", "", // F_ADD_EQ .. F_MOD_EQ
    "",                                          // F_ASSIGN
    "",                                          // F_VOID_ADD_EQ
    "",                                          // F_VOID_ASSIGN
    "b",                                         // F_VOID_ASSIGN_LOCAL
    "",      "", "", "", "", "", "", "", "", "", // F_ADD .. F_RSH
    "",      "", "",                             // F_NOT, F_NEGATE, F_COMPL
    "*",  // F_FUNCTION_CONSTRUCTOR: u8 kind, the kind's fields
    "wb", // F_SIMUL_EFUN
    "b",  // F_SSCANF
    "b",  // F_PARSE_COMMAND
    "b",  // F_NEW_CLASS
    "b",  // F_NEW_EMPTY_CLASS
    "b",  // F_EXPAND_VARARGS
};

static_assert(sizeof operand_layout / sizeof operand_layout[0] == LAST_INSTRUCTION + 1);

namespace {

int field_size(char c) {
    switch (c) {
    case 'b':
        return 1;
    case 'w':
    case 's':
        return 2;
    case 'i':
    case 'f':
        return 4;
    default:
        return 0;
    }
}

[[noreturn]] void bad_switch_table() {
    fatal("unsupported switch table format.\n");
}

// A case offset chosen from a row must point past the operands; anything
// else would send execution into the switch's own operand bytes.
uint16_t checked_case(uint16_t offset) {
    if (offset < SWITCH_OPERANDS_SIZE) bad_switch_table();
    return offset;
}

// The rows of a sorted table, checked against its bounds.
struct sorted_table {
    const unsigned char *rows;
    uint32_t count;
};

sorted_table table_rows(const unsigned char *p, const switch_operands_t &s, int row_size) {
    if (s.end < s.table || (s.end - s.table) % row_size != 0) bad_switch_table();
    return {p + s.table, uint32_t(s.end - s.table) / row_size};
}

// Binary search over sorted rows. Key(row) reads a row's key; a key equal to
// a row's takes it (a range start takes the next row, its end); a key strictly
// between a range's start and end takes the end row's offset.
template <int RowSize, typename K, typename KeyOf>
uint16_t search_rows(const sorted_table &t, K key, uint16_t deflt, KeyOf key_of) {
    auto offset_of = [&](uint32_t i) { return read_u16(t.rows + i * RowSize + RowSize - 2); };
    // First row whose key is not below the key.
    uint32_t lo = 0, hi = t.count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (key_of(t.rows + mid * RowSize) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < t.count && key_of(t.rows + lo * RowSize) == key) {
        uint16_t off = offset_of(lo);
        if (off != SWITCH_RANGE_START) return checked_case(off);
        return lo + 1 < t.count ? checked_case(offset_of(lo + 1)) : deflt;
    }
    // Inside a range: the previous row starts it and this row ends it.
    if (lo > 0 && lo < t.count && offset_of(lo - 1) == SWITCH_RANGE_START)
        return checked_case(offset_of(lo));
    return deflt;
}

} // namespace

// Summed once from the layouts rather than on each decode.
const std::array<uint8_t, 256> fixed_instruction_length = [] {
    std::array<uint8_t, 256> n{};
    for (int op = 0; op < 256; op++) {
        if (op > LAST_INSTRUCTION) {
            n[op] = 1;
        } else if (operand_layout[op] && op != F_PUSH && op != F_FOREACH &&
                   op != F_FUNCTION_CONSTRUCTOR) {
            n[op] = 1;
            for (const char *c = operand_layout[op]; *c; c++)
                n[op] = uint8_t(n[op] + field_size(*c));
        }
    }
    return n;
}();

int instruction_length(const unsigned char *pc) {
    int op = pc[0];
    if (int n = fixed_instruction_length[op]) return n;
    const char *layout = operand_layout[op];
    if (!layout) return 0;
    switch (op) {
    case F_PUSH:
        return 2 + pc[1];
    case F_FOREACH:
        return (pc[1] & FOREACH_MAPPING) ? 4 : 3;
    case F_FUNCTION_CONSTRUCTOR: {
        function_constructor_t fc;
        if (!read_function_constructor(pc + 1, &fc)) return 0;
        // The inline body is not part of the instruction.
        return int((fc.code ? fc.code : fc.next) - pc);
    }
    default:
        return 0;
    }
}

uint16_t switch_lookup_int(const unsigned char *p, int32_t key) {
    switch_operands_t s = read_switch_operands(p);
    if (switch_has_string_keys(s.type)) bad_switch_table();
    int kind = switch_kind(s.type);
    if (kind == SWITCH_DIRECT) {
        if (s.end < s.table || s.end - s.table < 4 || (s.end - s.table - 4) % 2 != 0)
            bad_switch_table();
        uint32_t count = (s.end - s.table - 4) / 2;
        int32_t min = read_i32(p + s.end - 4);
        int64_t d = int64_t(key) - min;
        if (d < 0 || d >= count) return s.deflt;
        uint16_t off = read_u16(p + s.table + 2 * d);
        return off ? checked_case(off) : s.deflt;
    }
    if (kind > 13) bad_switch_table();
    sorted_table t = table_rows(p, s, SWITCH_INT_ROW_SIZE);
    return search_rows<SWITCH_INT_ROW_SIZE>(t, key, s.deflt,
                                            [](const unsigned char *r) { return read_i32(r); });
}

uint16_t switch_lookup_string(const unsigned char *p, uintptr_t key) {
    switch_operands_t s = read_switch_operands(p);
    if (!switch_has_string_keys(s.type) || switch_kind(s.type) > 13) bad_switch_table();
    sorted_table t = table_rows(p, s, SWITCH_STRING_ROW_SIZE);
    return search_rows<SWITCH_STRING_ROW_SIZE>(t, uint64_t(key), s.deflt,
                                               [](const unsigned char *r) { return read_u64(r); });
}

bool read_function_constructor(const unsigned char *p, function_constructor_t *out) {
    *out = {};
    out->kind = p[0];
    switch (out->kind) {
    case FP_LOCAL:
    case FP_EFUN:
    case FP_SIMUL:
        out->index = read_u16(p + 1);
        out->next = p + 3;
        return true;
    case FP_FUNCTIONAL:
    case FP_FUNCTIONAL | FP_NOT_BINDABLE:
    case FP_FUNCTIONAL | FP_MANY_ARGS:
    case FP_FUNCTIONAL | FP_NOT_BINDABLE | FP_MANY_ARGS:
        out->num_arg = p[1] + ((out->kind & FP_MANY_ARGS) ? 256 : 0);
        out->code_length = read_u16(p + 2);
        out->code = p + 4;
        out->next = out->code + out->code_length;
        return true;
    case FP_ANONYMOUS:
    case FP_ANONYMOUS | FP_NOT_BINDABLE:
        out->num_arg = p[1];
        out->num_local = p[2];
        out->code_length = read_u16(p + 3);
        out->code = p + 5;
        out->next = out->code + out->code_length;
        return true;
    default:
        return false;
    }
}
