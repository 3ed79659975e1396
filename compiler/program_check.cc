// The checks of a program block from outside the compiler: its layout, its
// runtime slots and tables, and a walk over the code reachable from its
// functions that checks every instruction's operands.
#include "compiler/program_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "compiler/efun_table.h"
#include "interpreter/bytecode.h"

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

constexpr uint16_t NOT_WALKED = 0xFFFF;

struct code_walk {
    const program_t *prog;
    // The code with room behind it, so that an instruction cut off at the
    // end can be decoded before it is refused.
    std::vector<unsigned char> code;
    uint32_t size;
    uint32_t slots; // runtime function slots
    // The smallest frame each offset was walked for: a place reached from
    // two frames must suit the smaller one.
    std::vector<uint16_t> walked;
    std::vector<std::pair<uint32_t, uint16_t>> pending; // offset, locals of the frame
    program_check_t *out;

    bool go(uint32_t target, uint16_t locals) {
        if (target >= size) return refuse(out, "branch out of the code at %u", target);
        if (locals < walked[target]) pending.emplace_back(target, locals);
        return true;
    }
    bool forward(uint32_t field, uint16_t locals) {
        return go(field + read_u16(&code[field]), locals);
    }
    bool backward(uint32_t field, uint16_t locals) {
        uint16_t back = read_u16(&code[field]);
        if (back > field) return refuse(out, "branch before the code at %u", field);
        return go(field - back, locals);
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

    bool switch_table(uint32_t at, uint16_t locals);
    bool instruction(uint32_t at, uint16_t locals);
    bool run();
};

bool code_walk::switch_table(uint32_t at, uint16_t locals) {
    const uint32_t p = at + 1; // the type byte
    switch_operands_t s = read_switch_operands(&code[p]);
    uint32_t start = p + s.table, end = p + s.end;
    if (s.end < s.table || end > size) return refuse(out, "switch table out of the code at %u", at);
    auto case_at = [&](uint16_t offset) {
        if (offset < SWITCH_OPERANDS_SIZE) return refuse(out, "bad switch case at %u", at);
        return go(p + offset, locals);
    };
    const unsigned char *rows = &code[start];
    uint32_t bytes = end - start;
    if (switch_has_string_keys(s.type)) {
        if ((s.type & 0x0F) != 0x0F || switch_kind(s.type) > 13 ||
            bytes % SWITCH_STRING_ROW_SIZE != 0)
            return refuse(out, "bad switch table at %u", at);
        for (uint32_t r = 0; r < bytes; r += SWITCH_STRING_ROW_SIZE)
            if (!case_at(read_u16(rows + r + 8))) return false;
        out->string_switches.push_back(at);
    } else if (switch_kind(s.type) == SWITCH_DIRECT) {
        if (bytes < 4 || (bytes - 4) % 2 != 0) return refuse(out, "bad switch table at %u", at);
        for (uint32_t r = 0; r + 4 < bytes; r += 2) {
            uint16_t offset = read_u16(rows + r);
            if (offset && !case_at(offset)) return false;
        }
    } else {
        if (switch_kind(s.type) > 13 || bytes % SWITCH_INT_ROW_SIZE != 0)
            return refuse(out, "bad switch table at %u", at);
        for (uint32_t r = 0; r < bytes; r += SWITCH_INT_ROW_SIZE) {
            // The search halves the rows: they must ascend.
            if (r && read_i32(rows + r) < read_i32(rows + r - SWITCH_INT_ROW_SIZE))
                return refuse(out, "switch table out of order at %u", at);
            uint16_t offset = read_u16(rows + r + 4);
            if (offset != SWITCH_RANGE_START && !case_at(offset)) return false;
        }
    }
    return go(p + s.deflt, locals);
}

bool code_walk::instruction(uint32_t at, uint16_t locals) {
    const unsigned char *pc = &code[at];
    int op = pc[0];
    int len = instruction_length(pc);
    if (len == 0 || op > EFUN_ONE_BYTE_MAX) return refuse(out, "bad opcode %d at %u", op, at);
    if (at + uint32_t(len) > size) return refuse(out, "instruction cut off at %u", at);
    bool falls_through = true;
    bool ok = true;
    if (op >= EFUN_BASE) {
        ok = efun(op, 1, true, at);
    } else {
        switch (op) {
        case F_PUSH:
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
            ok = efun(EFUN_PREFIX_BASE + pc[1], op - F_EFUN0, true, at);
            break;
        case F_EFUNV:
            // A spread adds arguments at run time: only the most is known.
            ok = efun(EFUN_PREFIX_BASE + pc[2], pc[1], false, at);
            break;
        case F_STRING:
            ok = string(read_u16(pc + 1), at);
            break;
        case F_SHORT_STRING:
            ok = string(pc[1], at);
            break;
        case F_BRANCH:
            falls_through = false;
            [[fallthrough]];
        case F_BRANCH_WHEN_ZERO:
        case F_BRANCH_WHEN_NON_ZERO:
        case F_BRANCH_NE:
        case F_BRANCH_GE:
        case F_BRANCH_LE:
        case F_BRANCH_EQ:
        case F_LOR:
        case F_LAND:
        case F_CATCH: // the block follows; its end is the branch target
            ok = forward(at + 1, locals);
            break;
        case F_BBRANCH:
            falls_through = false;
            [[fallthrough]];
        case F_BBRANCH_WHEN_ZERO:
        case F_BBRANCH_WHEN_NON_ZERO:
        case F_BBRANCH_LT:
        case F_NEXT_FOREACH:
            ok = backward(at + 1, locals);
            break;
        case F_FOREACH: {
            int flags = pc[1];
            if (flags & FOREACH_MAPPING) {
                ok = (flags & FOREACH_LEFT_GLOBAL) ? global(pc[2], at) : local(pc[2], locals, at);
                if (ok)
                    ok = (flags & FOREACH_RIGHT_GLOBAL) && !(flags & FOREACH_REF)
                             ? global(pc[3], at)
                             : local(pc[3], locals, at);
            } else {
                ok = (flags & FOREACH_RIGHT_GLOBAL) && !(flags & FOREACH_REF)
                         ? global(pc[2], at)
                         : local(pc[2], locals, at);
            }
            break;
        }
        case F_LOOP_COND_LOCAL:
            ok = local(pc[1], locals, at) && local(pc[2], locals, at) && backward(at + 3, locals);
            break;
        case F_LOOP_COND_NUMBER:
            ok = local(pc[1], locals, at) && backward(at + 6, locals);
            break;
        case F_WHILE_DEC:
            ok = local(pc[1], locals, at) && backward(at + 2, locals);
            break;
        case F_LOOP_INCR:
        case F_TRANSFER_LOCAL:
        case F_LOCAL:
        case F_LOCAL_LVALUE:
        case F_REF:
        case F_REF_LVALUE:
        case F_VOID_ASSIGN_LOCAL:
            ok = local(pc[1], locals, at);
            break;
        case F_GLOBAL:
        case F_GLOBAL_LVALUE:
            ok = global(pc[1], at);
            break;
        case F_END_CATCH:
        case F_RETURN:
        case F_RETURN_ZERO:
            falls_through = false;
            break;
        case F_SWITCH:
            falls_through = false;
            ok = switch_table(at, locals);
            break;
        case F_CALL:
            if (read_u16(pc + 1) >= slots) ok = refuse(out, "function out of range at %u", at);
            break;
        case F_CALL_INHERITED:
            if (pc[1] >= prog->num_inherited)
                ok = refuse(out, "inherit out of range at %u", at);
            else if (read_u16(pc + 2) >= num_runtime_functions(prog->inherit[pc[1]].prog))
                ok = refuse(out, "inherited function out of range at %u", at);
            break;
        case F_NEW_CLASS:
        case F_NEW_EMPTY_CLASS:
            if (pc[1] >= prog->num_classes) ok = refuse(out, "class out of range at %u", at);
            break;
        case F_FUNCTION_CONSTRUCTOR: {
            function_constructor_t fc;
            read_function_constructor(pc + 1, &fc); // known: the length was not 0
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
                if ((fc.kind & FP_MASK) == FP_FUNCTIONAL && at >= 3 && code[at - 1] != F_CONST0 &&
                    code[at - 3] == F_AGGREGATE)
                    frame += read_u16(&code[at - 2]);
                ok = go(body, uint16_t(std::min<uint32_t>(frame, NOT_WALKED - 1)));
                if (ok && next == size) return refuse(out, "code runs past its end at %u", at);
                if (ok) ok = go(next, locals);
                falls_through = false;
                break;
            }
            }
            break;
        }
        default: // no operand that names anything
            break;
        }
    }
    if (!ok) return false;
    if (!falls_through) return true;
    if (at + uint32_t(len) >= size) return refuse(out, "code runs past its end at %u", at);
    return go(at + uint32_t(len), locals);
}

bool code_walk::run() {
    while (!pending.empty()) {
        auto [at, locals] = pending.back();
        pending.pop_back();
        if (locals >= walked[at]) continue;
        walked[at] = locals;
        if (!instruction(at, locals)) return false;
    }
    return true;
}

bool check_code(const program_t *prog, program_check_t *out) {
    code_walk w{prog, {}, prog->program_size, num_runtime_functions(prog), {}, {}, out};
    // Room for the longest operands an instruction may read past the end.
    w.code.assign(prog->program, prog->program + prog->program_size);
    w.code.resize(size_t(prog->program_size) + 16, 0);
    w.walked.assign(prog->program_size, NOT_WALKED);
    for (uint32_t i = 0; i < prog->num_functions_defined; i++) {
        const function_t &f = prog->function_table[i];
        uint16_t flags = prog->function_flags[prog->last_inherited + i];
        // A function without a body never runs; an alias slot still lets
        // lookups by name reach the entry.
        if (!(flags & FUNC_ALIAS) && (flags & (FUNC_UNDEFINED | FUNC_PROTOTYPE))) continue;
        if (f.address < 0 || uint32_t(f.address) >= w.size)
            return refuse(out, "function %u starts outside the code", i);
        if (!w.go(uint32_t(f.address), uint16_t(f.num_arg + f.num_local))) return false;
    }
    return w.run();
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
