// The checks of a program block from outside the compiler: its layout, its
// runtime slots and tables, and a walk over the code reachable from its
// functions that checks every instruction's operands.
#include "compiler/program_check.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <bit>
#include <map>
#include <memory_resource>
#include <new>

#include <sys/mman.h>

#include "compiler/efun_table.h"
#include "interpreter/bytecode.h"
#include "values/value_stack.h"

namespace {

constexpr size_t align_up(size_t n) {
    return (n + PROGRAM_PART_ALIGN - 1) & ~(PROGRAM_PART_ALIGN - 1);
}

// A refusal: the problem text, built like printf.
[[gnu::format(printf, 2, 3)]] bool refuse(program_check_t *out, const char *format, ...) {
    char buf[160];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    out->problem = buf;
    return false;
}

// The parts' pointers, by part, as offsets from the block start (0: null).
void part_offsets(const program_t *prog, uintptr_t (&at)[NUM_PROGRAM_PARTS]) {
    auto off = [prog](const void *p) -> uintptr_t {
        return p ? reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(prog) : 0;
    };
    at[PART_CODE] = off(prog->program);
    at[PART_FUNCTIONS] = off(prog->function_table);
    at[PART_FUNCTION_FLAGS] = off(prog->function_flags);
    at[PART_ARGUMENT_TYPES] = off(prog->argument_types);
    at[PART_TYPE_START] = off(prog->type_start);
    at[PART_CLASSES] = off(prog->classes);
    at[PART_CLASS_MEMBERS] = off(prog->class_members);
    at[PART_STRINGS] = off(prog->strings);
    at[PART_VARIABLE_NAMES] = off(prog->variable_table);
    at[PART_VARIABLE_TYPES] = off(prog->variable_types);
    at[PART_INHERITS] = off(prog->inherit);
}

// The header's counts with the two counts it does not keep (argument types
// and class members) taken from the room their parts take; false when the
// parts do not lie where those counts put them. The parts are judged in
// their order: the place of each follows from the counts before it.
bool check_layout(const program_t *prog, program_counts_t *counts, program_check_t *out) {
    if (prog->total_size < int32_t(sizeof(program_t))) return refuse(out, "block too short");
    program_counts_t c{};
    c.program_size = prog->program_size;
    c.last_inherited = prog->last_inherited;
    c.num_functions_defined = prog->num_functions_defined;
    c.num_classes = prog->num_classes;
    c.num_strings = prog->num_strings;
    c.num_variables_defined = prog->num_variables_defined;
    c.num_inherited = prog->num_inherited;
    if (program_limit_exceeded(c)) return refuse(out, "counts beyond their limits");
    uintptr_t at[NUM_PROGRAM_PARTS];
    part_offsets(prog, at);
    const size_t total = size_t(prog->total_size);

    // The count of an unknown part from its room: up to the next part
    // present, or to the end of the block.
    auto derive = [&](int part, size_t elem, uint32_t limit, uint32_t *count) {
        size_t end = total;
        for (int p = part + 1; p < NUM_PROGRAM_PARTS; p++)
            if (at[p]) {
                end = at[p];
                break;
            }
        if (end <= at[part] || end > total) return false;
        size_t room = end - at[part];
        size_t n = std::min(room / elem, size_t(limit));
        if (n == 0 || align_up(n * elem) != room) return false;
        *count = uint32_t(n);
        return true;
    };
    program_layout_t layout = compute_program_layout(c);
    for (int p = 0; p < NUM_PROGRAM_PARTS; p++) {
        bool derived = false;
        if (p == PART_ARGUMENT_TYPES && at[p] == layout.offset[p])
            derived = derive(p, sizeof(uint16_t), PROG_MAX_ARGUMENT_TYPES, &c.num_argument_types);
        else if (p == PART_CLASS_MEMBERS && at[p] == layout.offset[p])
            derived = derive(p, sizeof(class_member_entry_t), PROG_MAX_CLASS_MEMBERS,
                             &c.num_class_members);
        if (derived) layout = compute_program_layout(c);
        uintptr_t want = layout.size[p] ? layout.offset[p] : 0;
        if (at[p] != want) return refuse(out, "table %d out of place", p);
    }
    if (layout.total_size != total) return refuse(out, "block size does not match its counts");
    *counts = c;
    return true;
}

// Slots a program's inherits take: its runtime functions but a trailing
// variable initialiser, which is never inherited.
uint32_t inherited_slots_of(const program_t *p) {
    uint32_t n = num_runtime_functions(p);
    if (p->num_functions_defined && p->function_table[p->num_functions_defined - 1].name &&
        p->function_table[p->num_functions_defined - 1].name[0] == '#')
        n--;
    return n;
}

bool check_inherits(const program_t *prog, program_check_t *out) {
    uint32_t slots = 0, variables = 0;
    for (uint32_t i = 0; i < prog->num_inherited; i++) {
        const inherit_t &inh = prog->inherit[i];
        if (!inh.prog) return refuse(out, "inherit %u has no program", i);
        if (inh.function_index_offset != slots || inh.variable_index_offset != variables)
            return refuse(out, "inherit %u out of step with its program", i);
        slots += inherited_slots_of(inh.prog);
        variables += inh.prog->num_variables_total;
        if (slots > PROG_MAX_FUNCTION_SLOTS) return refuse(out, "too many inherited slots");
    }
    if (prog->last_inherited != slots) return refuse(out, "inherited slots do not add up");
    if (uint64_t(variables) + prog->num_variables_defined != prog->num_variables_total)
        return refuse(out, "variables do not add up");
    return true;
}

bool check_function_slots(const program_t *prog, program_check_t *out) {
    const uint32_t slots = num_runtime_functions(prog);
    for (uint32_t i = 0; i < slots; i++) {
        uint16_t f = prog->function_flags[i];
        if (f & FUNC_ALIAS) {
            uint32_t target = f & FUNC_ALIAS_TARGET_MASK;
            if (target >= slots || (prog->function_flags[target] & FUNC_ALIAS))
                return refuse(out, "bad alias in slot %u", i);
            continue;
        }
        bool inherited = i < prog->last_inherited;
        if (inherited != ((f & FUNC_INHERITED) != 0))
            return refuse(out, "slot %u misplaced", i);
    }
    if (prog->heart_beat > slots) return refuse(out, "heart_beat slot out of range");
    return true;
}

bool check_tables(const program_t *prog, const program_counts_t &c, program_check_t *out) {
    for (uint32_t i = 0; i < prog->num_classes; i++) {
        const class_def_t &cls = prog->classes[i];
        if (cls.name >= prog->num_strings || uint32_t(cls.index) + cls.size > c.num_class_members)
            return refuse(out, "class %u out of range", i);
    }
    if (prog->type_start) {
        for (uint32_t i = 0; i < prog->num_functions_defined; i++) {
            uint16_t start = prog->type_start[i];
            if (start != 0xFFFF &&
                uint32_t(start) + prog->function_table[i].num_arg > c.num_argument_types)
                return refuse(out, "argument types of function %u out of range", i);
        }
    }
    return true;
}

// ==== The code walk ====
//
// Every reachable instruction is visited with what is known of the value
// stack before it: its depth above the frame's locals, the loops and catch
// blocks open around it (their state lies on the stack), and an argument
// spread that the next call has yet to take. Two ways into one place must
// agree on all of that, so the interpreter may trust the depth wherever it
// is. The frame's locals may differ: a place must then suit the smaller.

constexpr uint16_t NOT_WALKED = 0xFFFF;
constexpr int16_t NO_SPREAD = -1;
// The most values a frame may hold, locals included: a frame that needs
// more could never run.
constexpr uint32_t STACK_ROOM = EVALUATOR_STACK_SIZE - STACK_OVERFLOW_MARGIN;

// Open loops and catch blocks, innermost first, interned: a nest is an index
// into code_walk::nests, 0 for none.
enum nest_kind : uint8_t { NEST_CATCH, NEST_LOOP, NEST_MAPPING_LOOP };
struct nest_t {
    uint32_t outer;
    uint16_t depth; // the catch's depth at its start; a loop's with its state
    nest_kind kind;
    auto operator<=>(const nest_t &) const = default;
};

struct stack_state {
    uint16_t depth = 0; // values above the frame's locals
    // Depth operands of the first and the latest F_EXPAND_VARARGS whose
    // values the next call or aggregate has yet to count.
    int16_t spread_first = NO_SPREAD, spread_last = NO_SPREAD;
    uint32_t nest = 0;
    bool operator==(const stack_state &) const = default;
};

// A functional whose frame was taken to hold the values that the
// F_AGGREGATE just before it binds; proved once every way in is known.
struct bound_values {
    uint32_t at; // the constructor
};

struct code_walk {
    code_walk(const program_t *p, program_check_t *o, std::pmr::memory_resource *mem)
        : prog(p), code(mem), size(p->program_size), slots(num_runtime_functions(p)),
          walked(size, NOT_WALKED, mem), inside(size + 8, 0, mem), nests(mem), nest_index(mem),
          bound(mem), pending(mem), string_switches(mem), out(o) {
        // Read only where walked is set, so written before they are read.
        states = static_cast<stack_state *>(mem->allocate(size * sizeof(stack_state) + 1));
        entry = static_cast<uint32_t *>(mem->allocate(size * sizeof(uint32_t) + 1));
    }

    const program_t *prog;
    // The code with room behind it, so that an instruction cut off at the
    // end can be decoded before it is refused.
    std::pmr::vector<unsigned char> code;
    uint32_t size;
    uint32_t slots; // runtime function slots
    // The smallest frame each offset was walked for, and its stack state.
    std::pmr::vector<uint16_t> walked;
    stack_state *states;
    // How each offset is entered: by a jump (JUMPED, an entry point too), by
    // falling from the instruction at that offset, or MANY_ENTRIES.
    uint32_t *entry;
    // Per byte, INSIDE for one inside an instruction, after its opcode, or
    // inside a switch table (no instruction may start there), and STARTED for
    // the start of an instruction walked. Eight bytes of room behind the code
    // let a short instruction mark its bytes with one word.
    std::pmr::vector<uint8_t> inside;
    static constexpr uint8_t INSIDE = 1, STARTED = 2;
    std::pmr::vector<nest_t> nests;
    std::pmr::map<nest_t, uint32_t> nest_index;
    std::pmr::vector<bound_values> bound;
    std::pmr::vector<uint32_t> pending;
    std::pmr::vector<uint32_t> string_switches;
    program_check_t *out;

    static constexpr uint32_t JUMPED = 0xFFFFFFFF, MANY_ENTRIES = 0xFFFFFFFE;

    bool go(uint32_t target, const stack_state &s, uint16_t locals, uint32_t from) {
        if (target >= size) return refuse(out, "branch out of the code at %u", target);
        if (walked[target] == NOT_WALKED) {
            states[target] = s;
            entry[target] = from;
        } else {
            if (!(states[target] == s)) {
                if (states[target].depth != s.depth)
                    return refuse(out, "stack depths %u and %u meet at %u", states[target].depth,
                                  s.depth, target);
                return refuse(out, "loops, catches or spreads do not match at %u", target);
            }
            if (entry[target] != from) entry[target] = MANY_ENTRIES;
        }
        if (locals < walked[target]) {
            walked[target] = locals;
            pending.push_back(target);
        }
        return true;
    }
    bool jump(uint32_t target, const stack_state &s, uint16_t locals) {
        return go(target, s, locals, JUMPED);
    }
    bool forward(uint32_t field, const stack_state &s, uint16_t locals) {
        return jump(field + read_u16(&code[field]), s, locals);
    }
    bool backward(uint32_t field, const stack_state &s, uint16_t locals) {
        uint16_t back = read_u16(&code[field]);
        if (back > field) return refuse(out, "branch before the code at %u", field);
        return jump(field - back, s, locals);
    }
    uint32_t open(uint32_t outer, uint16_t depth, nest_kind kind) {
        nest_t n{outer, depth, kind};
        auto [it, added] = nest_index.try_emplace(n, uint32_t(nests.size()));
        if (added) nests.push_back(n);
        return it->second;
    }
    bool efun(int op, int count, bool exact_count, uint32_t at) {
        if (op < EFUN_BASE || op > EFUN_MAX || !instrs[op].name)
            return refuse(out, "unknown efun %d at %u", op, at);
        const instr_t &e = instrs[op];
        if ((exact_count && count < e.min_arg) || (e.max_arg != -1 && count > e.max_arg))
            return refuse(out, "efun %s with %d arguments at %u", e.name, count, at);
        return true;
    }
    bool local(int slot, uint16_t locals, uint32_t at) {
        if (slot >= locals) return refuse(out, "local %d out of range at %u", slot, at);
        return true;
    }
    bool global(int var, uint32_t at) {
        if (uint32_t(var) >= prog->num_variables_total)
            return refuse(out, "variable %d out of range at %u", var, at);
        return true;
    }
    bool string(uint32_t index, uint32_t at) {
        if (index >= prog->num_strings)
            return refuse(out, "string %u out of range at %u", index, at);
        return true;
    }

    bool switch_table(uint32_t at, const stack_state &s, uint16_t locals);
    bool walk_from(uint32_t at);
    bool run();
    bool prove_bound_values();
    bool prove_boundaries();
};

bool code_walk::switch_table(uint32_t at, const stack_state &s, uint16_t locals) {
    const uint32_t p = at + 1; // the type byte
    switch_operands_t sw = read_switch_operands(&code[p]);
    uint32_t start = p + sw.table, end = p + sw.end;
    if (sw.end < sw.table || end > size)
        return refuse(out, "switch table out of the code at %u", at);
    auto case_at = [&](uint16_t offset) {
        if (offset < SWITCH_OPERANDS_SIZE) return refuse(out, "bad switch case at %u", at);
        return jump(p + offset, s, locals);
    };
    const unsigned char *rows = &code[start];
    uint32_t bytes = end - start;
    for (uint32_t b = start; b < end; b++)
        inside[b] |= INSIDE;
    if (switch_has_string_keys(sw.type)) {
        if ((sw.type & 0x0F) != 0x0F || switch_kind(sw.type) > 13 ||
            bytes % SWITCH_STRING_ROW_SIZE != 0)
            return refuse(out, "bad switch table at %u", at);
        for (uint32_t r = 0; r < bytes; r += SWITCH_STRING_ROW_SIZE)
            if (!case_at(read_u16(rows + r + 8))) return false;
        string_switches.push_back(at);
    } else if (switch_kind(sw.type) == SWITCH_DIRECT) {
        if (bytes < 4 || (bytes - 4) % 2 != 0) return refuse(out, "bad switch table at %u", at);
        for (uint32_t r = 0; r + 4 < bytes; r += 2) {
            uint16_t offset = read_u16(rows + r);
            if (offset && !case_at(offset)) return false;
        }
    } else {
        if (switch_kind(sw.type) > 13 || bytes % SWITCH_INT_ROW_SIZE != 0)
            return refuse(out, "bad switch table at %u", at);
        for (uint32_t r = 0; r < bytes; r += SWITCH_INT_ROW_SIZE) {
            // The search halves the rows: they must ascend.
            if (r && read_i32(rows + r) < read_i32(rows + r - SWITCH_INT_ROW_SIZE))
                return refuse(out, "switch table out of order at %u", at);
            uint16_t offset = read_u16(rows + r + 4);
            if (offset != SWITCH_RANGE_START && !case_at(offset)) return false;
        }
    }
    return jump(p + sw.deflt, s, locals);
}

// The values an efun leaves: none for one that returns nothing.
int efun_results(int op) {
    return instrs[op].ret_type == TYPE_NOVALUE ? 0 : 1;
}

// Words whose first n bytes (in memory) are INSIDE, for n up to 8.
constexpr std::array<uint64_t, 9> INSIDE_MARKS = [] {
    std::array<uint64_t, 9> m{};
    for (int n = 0; n <= 8; n++) {
        std::array<unsigned char, 8> bytes{};
        for (int b = 0; b < n; b++)
            bytes[b] = code_walk::INSIDE;
        m[n] = std::bit_cast<uint64_t>(bytes);
    }
    return m;
}();

// Walks the code from `at` on, one instruction after the other, for as long
// as each next one is still to be walked in this state: straight-line code
// does not go through pending (the same order: go() would push it last).
bool code_walk::walk_from(uint32_t at) {
    const uint16_t locals = walked[at];
    stack_state s = states[at];
    for (;;) {
        const unsigned char *pc = &code[at];
        int op = pc[0];
        int len = fixed_instruction_length[op];
        if (len == 0) len = instruction_length(pc);
        if (len == 0 || op > EFUN_ONE_BYTE_MAX) return refuse(out, "bad opcode %d at %u", op, at);
        if (at + uint32_t(len) > size) return refuse(out, "instruction cut off at %u", at);
        inside[at] |= STARTED;
        if (len <= 9) {
            // The bytes after the opcode, set with one word's OR.
            uint64_t word;
            std::memcpy(&word, &inside[at + 1], sizeof word);
            word |= INSIDE_MARKS[len - 1];
            std::memcpy(&inside[at + 1], &word, sizeof word);
        } else {
            for (uint32_t b = at + 1; b < at + uint32_t(len); b++)
                inside[b] |= INSIDE;
        }

        // The values the instruction takes and leaves when it goes on to the
        // next one, and any it pushes for a while before that.
        int pops = 0, pushes = 0, passing = 0;
        // The count of values a call or aggregate takes: a spread before it
        // adds its elements, so every spread value must lie among them.
        int consumes = -1;
        bool falls_through = true;
        bool ok = true;
        if (op >= EFUN_BASE) {
            ok = efun(op, 1, true, at);
            pops = 1;
            if (ok) pushes = efun_results(op);
        } else {
            switch (op) {
            case F_POP:
                pops = 1;
                break;
            case F_PUSH:
                pushes = pc[1];
                for (int i = 0; ok && i < pc[1]; i++) {
                    uint8_t item = pc[2 + i];
                    int n = push_item_operand(item);
                    switch (push_item_kind(item)) {
                    case PUSH_STRING:
                        ok = string(uint32_t(n), at);
                        break;
                    case PUSH_GLOBAL:
                        ok = global(n, at);
                        break;
                    case PUSH_LOCAL:
                        ok = local(n, locals, at);
                        break;
                    default:
                        break;
                    }
                }
                break;
            case F_EFUN0:
            case F_EFUN1:
            case F_EFUN2:
            case F_EFUN3:
                pops = op - F_EFUN0;
                ok = efun(EFUN_PREFIX_BASE + pc[1], pops, true, at);
                if (ok) pushes = efun_results(EFUN_PREFIX_BASE + pc[1]);
                break;
            case F_EFUNV:
                // A spread adds arguments at run time: only the most is known.
                pops = consumes = pc[1];
                ok = efun(EFUN_PREFIX_BASE + pc[2], pc[1], false, at);
                if (ok) pushes = efun_results(EFUN_PREFIX_BASE + pc[2]);
                break;
            case F_STRING:
                pushes = 1;
                ok = string(read_u16(pc + 1), at);
                break;
            case F_SHORT_STRING:
                pushes = 1;
                ok = string(pc[1], at);
                break;
            case F_SHORT_INT:
            case F_NUMBER:
            case F_REAL:
            case F_BYTE:
            case F_NBYTE:
            case F_CONST0:
            case F_CONST1:
                pushes = 1;
                break;
            case F_TRANSFER_LOCAL:
            case F_LOCAL:
            case F_LOCAL_LVALUE:
            case F_REF:
            case F_REF_LVALUE:
                pushes = 1;
                ok = local(pc[1], locals, at);
                break;
            case F_NEW_EMPTY_CLASS:
                pushes = 1;
                if (pc[1] >= prog->num_classes) ok = refuse(out, "class out of range at %u", at);
                break;
            case F_AGGREGATE:
            case F_AGGREGATE_ASSOC:
                pops = consumes = read_u16(pc + 1);
                pushes = 1;
                break;
            case F_BRANCH:
                falls_through = false;
                ok = forward(at + 1, s, locals);
                break;
            case F_BBRANCH:
                falls_through = false;
                ok = backward(at + 1, s, locals);
                break;
            case F_BRANCH_WHEN_ZERO:
            case F_BRANCH_WHEN_NON_ZERO:
            case F_BBRANCH_WHEN_ZERO:
            case F_BBRANCH_WHEN_NON_ZERO:
            case F_BRANCH_NE:
            case F_BRANCH_GE:
            case F_BRANCH_LE:
            case F_BRANCH_EQ:
            case F_BBRANCH_LT: {
                // The tested values go either way.
                pops = op >= F_BRANCH_NE ? 2 : 1;
                if (s.depth < pops) break;
                stack_state taken = s;
                taken.depth = uint16_t(s.depth - pops);
                bool back = op == F_BBRANCH_WHEN_ZERO || op == F_BBRANCH_WHEN_NON_ZERO ||
                            op == F_BBRANCH_LT;
                ok = back ? backward(at + 1, taken, locals) : forward(at + 1, taken, locals);
                break;
            }
            case F_LOR:
            case F_LAND:
                // Branches keeping the value; goes on without it.
                pops = 1;
                if (s.depth >= 1) ok = forward(at + 1, s, locals);
                break;
            case F_FOREACH: {
                int flags = pc[1];
                if (flags & FOREACH_MAPPING) {
                    ok = (flags & FOREACH_LEFT_GLOBAL) ? global(pc[2], at)
                                                       : local(pc[2], locals, at);
                    if (ok)
                        ok = (flags & FOREACH_RIGHT_GLOBAL) && !(flags & FOREACH_REF)
                                 ? global(pc[3], at)
                                 : local(pc[3], locals, at);
                } else {
                    ok = (flags & FOREACH_RIGHT_GLOBAL) && !(flags & FOREACH_REF)
                             ? global(pc[2], at)
                             : local(pc[2], locals, at);
                }
                // The container becomes the loop's state.
                pops = 1;
                pushes = (flags & FOREACH_MAPPING) ? 5 : 3;
                break;
            }
            case F_NEXT_FOREACH:
            case F_EXIT_FOREACH: {
                // The innermost loop's state must be what lies on top.
                const nest_t &n = nests[s.nest];
                if (s.nest == 0 || n.kind == NEST_CATCH || n.depth != s.depth)
                    return refuse(out, "loop end without its loop state at %u", at);
                // The next element goes back to the body; the end of the loop
                // drops the state, as F_EXIT_FOREACH does.
                if (op == F_NEXT_FOREACH) ok = backward(at + 1, s, locals);
                pops = n.kind == NEST_MAPPING_LOOP ? 5 : 3;
                break;
            }
            case F_LOOP_COND_LOCAL:
                ok = local(pc[1], locals, at) && local(pc[2], locals, at) &&
                     backward(at + 3, s, locals);
                break;
            case F_LOOP_COND_NUMBER:
                ok = local(pc[1], locals, at) && backward(at + 6, s, locals);
                break;
            case F_WHILE_DEC:
                ok = local(pc[1], locals, at) && backward(at + 2, s, locals);
                break;
            case F_CATCH: {
                // The block runs at this depth and must end at it; after it,
                // the catch's value is on top.
                stack_state after = s;
                after.depth = uint16_t(s.depth + 1);
                ok = forward(at + 1, after, locals);
                s.nest = open(s.nest, s.depth, NEST_CATCH);
                break;
            }
            case F_END_CATCH: {
                const nest_t &n = nests[s.nest];
                if (s.nest == 0 || n.kind != NEST_CATCH || n.depth != s.depth ||
                    s.spread_first != NO_SPREAD)
                    return refuse(out, "catch end without its catch at %u", at);
                falls_through = false;
                break;
            }
            case F_TIME_EXPRESSION:
                pushes = 2;
                break;
            case F_END_TIME_EXPRESSION:
                pops = 2;
                pushes = 1;
                break;
            case F_RETURN:
                pops = 1;
                falls_through = false;
                break;
            case F_RETURN_ZERO:
                passing = 1;
                falls_through = false;
                break;
            case F_LOOP_INCR:
            case F_VOID_ASSIGN_LOCAL:
                ok = local(pc[1], locals, at);
                pops = op == F_VOID_ASSIGN_LOCAL ? 1 : 0;
                break;
            case F_GLOBAL:
            case F_GLOBAL_LVALUE:
                pushes = 1;
                ok = global(pc[1], at);
                break;
            case F_SWITCH:
                falls_through = false;
                pops = 1;
                if (s.depth >= 1) {
                    stack_state cases = s;
                    cases.depth = uint16_t(s.depth - 1);
                    ok = switch_table(at, cases, locals);
                }
                break;
            case F_CALL:
                pops = consumes = pc[3];
                pushes = 1;
                if (read_u16(pc + 1) >= slots) ok = refuse(out, "function out of range at %u", at);
                break;
            case F_CALL_INHERITED:
                pops = consumes = pc[4];
                pushes = 1;
                if (pc[1] >= prog->num_inherited)
                    ok = refuse(out, "inherit out of range at %u", at);
                else if (read_u16(pc + 2) >= num_runtime_functions(prog->inherit[pc[1]].prog))
                    ok = refuse(out, "inherited function out of range at %u", at);
                break;
            case F_SIMUL_EFUN:
                pops = consumes = pc[3];
                pushes = 1;
                break;
            case F_NEW_CLASS:
                if (pc[1] >= prog->num_classes) {
                    ok = refuse(out, "class out of range at %u", at);
                    break;
                }
                pops = prog->classes[pc[1]].size;
                pushes = 1;
                break;
            case F_SSCANF:
                // The string and the format become the count and the slots.
                pops = 2;
                pushes = pc[1] + 1;
                break;
            case F_PARSE_COMMAND:
                pops = 3;
                pushes = pc[1] + 1;
                break;
            case F_EXPAND_VARARGS:
                // The value d below the top is spread in place; spreads of one
                // call go from the deepest up, so the later ones find their
                // values where the compiler left them.
                if (pc[1] >= s.depth || (s.spread_last != NO_SPREAD && pc[1] >= s.spread_last))
                    return refuse(out, "bad spread at %u", at);
                if (s.spread_first == NO_SPREAD) s.spread_first = pc[1];
                s.spread_last = pc[1];
                break;
            case F_FUNCTION_CONSTRUCTOR: {
                function_constructor_t fc;
                read_function_constructor(pc + 1, &fc); // known: the length was not 0
                // Each kind but the anonymous function takes the bound values.
                pops = (fc.kind & FP_MASK) == FP_ANONYMOUS ? 0 : 1;
                pushes = 1;
                switch (fc.kind & FP_MASK) {
                case FP_LOCAL:
                    if (fc.index >= slots) ok = refuse(out, "function out of range at %u", at);
                    break;
                case FP_EFUN:
                    ok = efun(fc.index, 0, false, at);
                    break;
                case FP_SIMUL: // looked up when called
                    break;
                default: {
                    // The body runs in a frame of its own, then the code after it.
                    // A functional's frame also holds its bound values: the
                    // compiler makes them into an array just before (F_AGGREGATE
                    // n), or passes 0 for none.
                    uint32_t body = uint32_t(fc.code - &code[0]);
                    uint32_t next = uint32_t(fc.next - &code[0]);
                    if (next > size) return refuse(out, "function body cut off at %u", at);
                    uint32_t frame = uint32_t(fc.num_arg) + fc.num_local;
                    if ((fc.kind & FP_MASK) == FP_FUNCTIONAL && at >= 3 &&
                        code[at - 1] != F_CONST0 && code[at - 3] == F_AGGREGATE) {
                        frame += read_u16(&code[at - 2]);
                        bound.push_back({at});
                    }
                    ok = jump(body, stack_state{},
                              uint16_t(std::min<uint32_t>(frame, NOT_WALKED - 1)));
                    if (ok && next == size) return refuse(out, "code runs past its end at %u", at);
                    len = int(next - at);
                    break;
                }
                }
                break;
            }
            case F_BREAK_POINT:
            case F_KILL_REFS:
            case F_PRE_INC:
            case F_POST_INC:
            case F_PRE_DEC:
            case F_POST_DEC:
            case F_MAKE_REF:
            case F_MEMBER:
            case F_MEMBER_LVALUE:
            case F_NOT:
            case F_NEGATE:
            case F_COMPL:
                pops = pushes = op == F_BREAK_POINT || op == F_KILL_REFS ? 0 : 1;
                break;
            case F_INC:
            case F_DEC:
                pops = 1;
                break;
            case F_VOID_ADD_EQ:
            case F_VOID_ASSIGN:
                pops = 2;
                break;
            case F_NN_RANGE:
            case F_NN_RANGE_LVALUE:
            case F_RN_RANGE:
            case F_RN_RANGE_LVALUE:
            case F_RR_RANGE:
            case F_RR_RANGE_LVALUE:
            case F_NR_RANGE:
            case F_NR_RANGE_LVALUE:
                pops = 3;
                pushes = 1;
                break;
            default:
                // Two operands, one result: comparisons, indexing, the binary
                // operators and the assignments that leave their value.
                if ((op >= F_EQ && op <= F_GT) || (op >= F_INDEX && op <= F_RINDEX_LVALUE) ||
                    op == F_NE_RANGE || op == F_RE_RANGE || (op >= F_ADD_EQ && op <= F_ASSIGN) ||
                    (op >= F_ADD && op <= F_RSH)) {
                    pops = 2;
                    pushes = 1;
                } else {
                    return refuse(out, "bad opcode %d at %u", op, at);
                }
                break;
            }
        }
        if (!ok) return false;
        if (s.depth < pops) return refuse(out, "stack below the frame at %u", at);
        if (s.spread_first != NO_SPREAD && op != F_EXPAND_VARARGS) {
            // Only a call or an aggregate counts the spread values.
            if (consumes <= s.spread_first) return refuse(out, "spread not taken at %u", at);
            s.spread_first = s.spread_last = NO_SPREAD;
        }
        uint32_t depth = uint32_t(s.depth - pops + pushes);
        if (locals + std::max(depth, uint32_t(s.depth) + passing) > STACK_ROOM)
            return refuse(out, "stack deeper than the value stack at %u", at);
        s.depth = uint16_t(depth);
        if (op == F_FOREACH)
            s.nest = open(s.nest, s.depth, pushes == 5 ? NEST_MAPPING_LOOP : NEST_LOOP);
        if (op == F_EXIT_FOREACH || op == F_NEXT_FOREACH) s.nest = nests[s.nest].outer;
        if (!falls_through) return true;
        const uint32_t target = at + uint32_t(len);
        if (target >= size) return refuse(out, "code runs past its end at %u", at);
        // As go() would, but the next instruction is walked straight away.
        if (walked[target] == NOT_WALKED) {
            states[target] = s;
            entry[target] = at;
        } else {
            if (!(states[target] == s)) return go(target, s, locals, at);
            if (entry[target] != at) entry[target] = MANY_ENTRIES;
        }
        if (locals >= walked[target]) return true;
        walked[target] = locals;
        at = target;
    }
}

bool code_walk::run() {
    while (!pending.empty()) {
        uint32_t at = pending.back();
        pending.pop_back();
        if (!walk_from(at)) return false;
    }
    return true;
}

// A functional's frame was taken to hold as many bound values as the
// F_AGGREGATE before it makes: so it does only when that aggregate is the
// one way into the constructor and no spread changes its count.
bool code_walk::prove_bound_values() {
    for (const bound_values &b : bound) {
        uint32_t agg = b.at - 3;
        if (entry[b.at] != agg || walked[agg] == NOT_WALKED ||
            states[agg].spread_first != NO_SPREAD)
            return refuse(out, "bound values of the function at %u not known", b.at);
    }
    return true;
}

// The walk's tables live in pages of their own, kept from one check to the
// next, never in the allocator's heap: a compile then leaves the heap as it
// would without the check, and so do the addresses of the blocks allocated
// after it (the apply cache's slots follow those addresses).
class page_resource final : public std::pmr::memory_resource {
    void *do_allocate(size_t bytes, size_t) override {
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return p;
    }
    void do_deallocate(void *p, size_t bytes, size_t) override { munmap(p, bytes); }
    bool do_is_equal(const memory_resource &o) const noexcept override { return this == &o; }
};

page_resource pages;
void *kept_pages;
size_t kept_size;

// Room for the tables of a walk over `code_size` bytes, most of the time
// enough for all of them.
std::pmr::monotonic_buffer_resource walk_memory(uint32_t code_size) {
    size_t want = std::bit_ceil(size_t(code_size) * 48 + 65536);
    if (kept_size < want) {
        if (kept_pages) pages.deallocate(kept_pages, kept_size);
        kept_pages = pages.allocate(want);
        kept_size = want;
    }
    return std::pmr::monotonic_buffer_resource(kept_pages, kept_size, &pages);
}

// No instruction begins inside another one or inside a switch table: every
// branch lands where the code it means starts.
bool code_walk::prove_boundaries() {
    // Eight bytes at a time: a byte both started and inside has bits 0 and 1
    // set. The room behind the code holds no marks.
    for (uint32_t base = 0; base < size; base += 8) {
        uint64_t word;
        std::memcpy(&word, &inside[base], sizeof word);
        if (!(word & (word >> 1) & 0x0101010101010101)) continue;
        for (uint32_t at = base; at < std::min(size, base + 8); at++)
            if (walked[at] != NOT_WALKED && (inside[at] & INSIDE))
                return refuse(out, "jump into the middle of an instruction at %u", at);
    }
    return true;
}

bool check_code(const program_t *prog, program_check_t *out) {
    std::pmr::monotonic_buffer_resource mem = walk_memory(prog->program_size);
    code_walk w(prog, out, &mem);
    w.nests.push_back(nest_t{});
    // Room for the longest operands an instruction may read past the end.
    w.code.assign(prog->program, prog->program + prog->program_size);
    w.code.resize(size_t(prog->program_size) + 16, 0);
    for (uint32_t i = 0; i < prog->num_functions_defined; i++) {
        const function_t &f = prog->function_table[i];
        uint16_t flags = prog->function_flags[prog->last_inherited + i];
        // A function without a body never runs; an alias slot still lets
        // lookups by name reach the entry.
        if (!(flags & FUNC_ALIAS) && (flags & (FUNC_UNDEFINED | FUNC_PROTOTYPE))) continue;
        if (f.address < 0 || uint32_t(f.address) >= w.size)
            return refuse(out, "function %u starts outside the code", i);
        if (!w.jump(uint32_t(f.address), stack_state{}, uint16_t(f.num_arg + f.num_local)))
            return false;
    }
    if (!w.run() || !w.prove_bound_values() || !w.prove_boundaries()) return false;
    if (out->list_string_switches)
        out->string_switches.assign(w.string_switches.begin(), w.string_switches.end());
    return true;
}

} // namespace

bool check_program_layout(const program_t *prog, program_check_t *out) {
    out->problem.clear();
    program_counts_t counts;
    return check_layout(prog, &counts, out);
}

bool check_program(const program_t *prog, program_check_t *out) {
    out->string_switches.clear();
    out->problem.clear();
    program_counts_t counts;
    if (!check_layout(prog, &counts, out) || !check_inherits(prog, out) ||
        !check_function_slots(prog, out) || !check_tables(prog, counts, out) ||
        !check_code(prog, out))
        return false;
    std::sort(out->string_switches.begin(), out->string_switches.end());
    return true;
}
