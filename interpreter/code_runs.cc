// Run tables: how many instructions follow each instruction in its
// straight-line run (see code_runs.h).
#include "interpreter/code_runs.h"

#include <algorithm>
#include <vector>

#include "base/xalloc.h"
#include "compiler/program.h"
#include "interpreter/bytecode.h"
#include "interpreter/call_sites.h"

// Anything not listed here or in the ranges at the end counts as a run end, so an opcode left out
// merely shortens runs. Adding one also means checking that run_stack_effect gives its true depth
// change, since its default answer is -1.
bool continues_run(const unsigned char *pc) {
    switch (pc[0]) {
    case F_POP:
    case F_PUSH:
    case F_SHORT_INT:
    case F_NUMBER:
    case F_REAL:
    case F_BYTE:
    case F_NBYTE:
    case F_STRING:
    case F_SHORT_STRING:
    case F_CONST0:
    case F_CONST1:
    case F_BREAK_POINT:
    case F_LOCAL:
    case F_LOCAL_LVALUE:
    case F_GLOBAL:
    case F_GLOBAL_LVALUE:
    case F_TRANSFER_LOCAL:
    case F_INDEX:
    case F_INC:
    case F_DEC:
    case F_PRE_INC:
    case F_POST_INC:
    case F_PRE_DEC:
    case F_POST_DEC:
    case F_LOOP_INCR:
        return true;
    default:
        break;
    }
    int op = pc[0];
    return (op >= F_EQ && op <= F_GT) || (op >= F_ADD_EQ && op <= F_VOID_ASSIGN_LOCAL) ||
           (op >= F_ADD && op <= F_COMPL);
}

// The answer has meaning just for instructions that continues_run accepts; others fall into the
// default as well and get -1, whatever they do to the stack.
int run_stack_effect(const unsigned char *pc) {
    switch (pc[0]) {
    case F_PUSH:
        // The byte after the opcode is the number of values pushed, so an operand of 3 raises the
        // depth by three.
        return pc[1];
    case F_SHORT_INT:
    case F_NUMBER:
    case F_REAL:
    case F_BYTE:
    case F_NBYTE:
    case F_STRING:
    case F_SHORT_STRING:
    case F_CONST0:
    case F_CONST1:
    case F_LOCAL:
    case F_LOCAL_LVALUE:
    case F_GLOBAL:
    case F_GLOBAL_LVALUE:
    case F_TRANSFER_LOCAL:
        return 1;
    case F_BREAK_POINT:
    case F_PRE_INC:
    case F_POST_INC:
    case F_PRE_DEC:
    case F_POST_DEC:
    case F_LOOP_INCR:
    case F_NOT:
    case F_NEGATE:
    case F_COMPL:
        return 0;
    case F_VOID_ADD_EQ:
    case F_VOID_ASSIGN:
        return -2;
    default:
        return -1; // the pops, binary operators, comparisons, stores and F_INDEX
    }
}

code_cache_t *program_code_cache(program_t *prog) {
    if (!prog->code_cache) {
        // One entry per code byte plus the leading entry for the position just before the code.
        size_t entries = size_t(prog->program_size) + 1;
        auto *cc = static_cast<code_cache_t *>(xalloc(sizeof(code_cache_t) + entries * sizeof(uint32_t)));
        cc->runs[0] = 1;
        std::fill(cc->runs + 1, cc->runs + entries, RUN_UNKNOWN);
        // The base is biased so that a lookup needs no subtraction: for ip = program + 5, run_base
        // + 4 * ip is the address of runs[6], the entry of code byte 5. The 4 is the size of an
        // entry, and the unsigned arithmetic may wrap without harm.
        cc->run_base = reinterpret_cast<uintptr_t>(cc->runs + 1) -
                       4 * reinterpret_cast<uintptr_t>(prog->program);
        cc->targets = nullptr;
        cc->num_targets = 0;
        prog->code_cache = cc;
    }
    return prog->code_cache;
}

// Works in two passes, because an entry counts the instructions still ahead: the first collects
// the start offsets up to the end of the run, the second writes the counts. A pc outside the code
// collects nothing and leaves the table as it was.
void fill_run(program_t *prog, const unsigned char *pc) {
    uint32_t *runs = program_code_cache(prog)->runs + 1;
    const unsigned char *code = prog->program, *end = code + prog->program_size;
    std::vector<uint32_t> starts;
    const unsigned char *p = pc;
    while (p >= code && p < end) {
        starts.push_back(uint32_t(p - code));
        int len = instruction_length(p);
        // The start is already recorded, so the instruction that ends the run is counted in it. A
        // length that is not positive or passes the end of the code stops the walk too.
        if (len <= 0 || len > end - p || !continues_run(p)) break;
        p += len;
    }
    size_t n = starts.size();
    for (size_t i = 0; i < n; i++) {
        size_t rest = n - 1 - i;
        // A run of three instructions gets the values 3, 2 and 1: the instruction itself plus
        // those after it.
        uint32_t v = rest + 1 >= RUN_TOO_LONG ? RUN_TOO_LONG : uint32_t(rest + 1);
        uint32_t to = i + 1 < n ? starts[i + 1] : uint32_t(starts[i] + instruction_length(code + starts[i]));
        // Keeps the writes inside the table when the last length is unusable, while still marking
        // the opcode byte.
        if (to > prog->program_size || to <= starts[i]) to = starts[i] + 1;
        // Operand bytes get the same value as their opcode, because run_rest looks up the byte
        // before ip, which may be an operand.
        for (uint32_t b = starts[i]; b < to; b++)
            runs[b] = v;
    }
}

int run_rest(const program_t *prog, const unsigned char *ip) {
    if (!prog || !prog->code_cache) return 0;
    // An ip at or before the start of the code wraps to a huge offset, so the single comparison
    // below rejects both sides.
    uintptr_t off = uintptr_t(ip - 1) - uintptr_t(prog->program);
    if (off >= prog->program_size) return 0;
    uint32_t v = prog->code_cache->runs[off + 1];
    return v == RUN_UNKNOWN ? 0 : int(v - 1);
}

namespace {

// The inherit whose slots hold runtime index `index`: the last one whose
// function_index_offset is not above it.
inherit_t *inherit_holding(program_t *prog, int index) {
    int low = 0, high = static_cast<int>(prog->num_inherited) - 1;
    while (low < high) {
        // Rounding up makes low = mid advance when two candidates remain; rounding down would loop
        // forever. With offsets 0, 10 and 25, index 12 first moves low to 1, then high to 1, and
        // inherit 1 is the answer.
        int mid = (low + high + 1) / 2;
        if (static_cast<int>(prog->inherit[mid].function_index_offset) > index)
            high = mid - 1;
        else
            low = mid;
    }
    return &prog->inherit[low];
}

// Follows runtime index `index` of prog as a frame bound to it does: the
// alias, then the inherited slots down to the defining program.
void resolve_target(call_target_t *t, program_t *prog, int index) {
    int flags = prog->function_flags[index];
    if (flags & FUNC_ALIAS) {
        index = flags & FUNC_ALIAS_TARGET_MASK;
        flags = prog->function_flags[index];
    }
    // Taken before the descent, from the entry of the program asked about, since the loop below
    // replaces flags with those of the inherited programs.
    bool defined = !(flags & (FUNC_UNDEFINED | FUNC_PROTOTYPE));
    int fio = 0, vio = 0;
    while (flags & FUNC_INHERITED) {
        inherit_t *ih = inherit_holding(prog, index);
        fio += ih->function_index_offset;
        vio += ih->variable_index_offset;
        // The index is made relative to the inherited program, while fio and vio add up the
        // offsets of the levels passed.
        index -= ih->function_index_offset;
        prog = ih->prog;
        flags = prog->function_flags[index];
    }
    // function_table starts at runtime index last_inherited: with last_inherited 12, index 14 is
    // function_table[2].
    describe_target(t, prog, &prog->function_table[index - static_cast<int>(prog->last_inherited)],
                    fio, vio, flags, defined);
}

} // namespace

void describe_target(call_target_t *t, program_t *prog, function_t *funp, int fio, int vio,
                     int flags, bool defined) {
    t->funp = funp;
    t->runs = program_code_cache(prog)->run_base;
    t->code = prog->program + funp->address;
    t->function_index_offset = fio;
    t->variable_index_offset = vio;
    t->table_index = static_cast<int>(funp - prog->function_table);
    t->num_arg = funp->num_arg;
    t->num_local = funp->num_local;
    // A varargs flag on a function without parameters is ignored, as there is no last parameter to
    // collect into.
    t->varargs = (flags & FUNC_TRUE_VARARGS) && funp->num_arg;
    t->plain = defined && !t->varargs && prog->program_size != 0;
    t->prog = prog;
}

call_target_t *call_target(program_t *prog, int index) {
    code_cache_t *cc = program_code_cache(prog);
    // The table is zeroed when allocated, so a null prog marks a target still to be resolved. The
    // index is not checked here; the caller keeps it below the runtime function count.
    if (!cc->targets) {
        cc->num_targets = num_runtime_functions(prog);
        cc->targets = static_cast<call_target_t *>(
            xcalloc(cc->num_targets ? cc->num_targets : 1, sizeof(call_target_t)));
    }
    call_target_t *t = &cc->targets[index];
    if (!t->prog) resolve_target(t, prog, index);
    return t;
}

void free_program_runs(program_t *prog) {
    // Must come before the tables are freed, since site entries hold the program's run_base and
    // code addresses.
    forget_call_other_sites(prog);
    code_cache_t *cc = prog->code_cache;
    if (!cc) return;
    if (cc->targets) xfree(cc->targets);
    xfree(cc);
    prog->code_cache = nullptr;
}
