// Run tables: how many instructions follow each instruction in its
// straight-line run (see code_runs.h).
#include "interpreter/code_runs.h"

#include <vector>

#include "base/xalloc.h"
#include "compiler/program.h"
#include "interpreter/bytecode.h"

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

int run_stack_effect(const unsigned char *pc) {
    switch (pc[0]) {
    case F_PUSH:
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

uint16_t *program_runs(program_t *prog) {
    if (!prog->runs) {
        auto *t = static_cast<uint16_t *>(xcalloc(size_t(prog->program_size) + 2, sizeof(uint16_t)));
        t[0] = 1;
        prog->runs = t + 1;
    }
    return prog->runs;
}

void fill_run(program_t *prog, const unsigned char *pc) {
    uint16_t *runs = program_runs(prog);
    const unsigned char *code = prog->program, *end = code + prog->program_size;
    std::vector<uint32_t> starts;
    const unsigned char *p = pc;
    while (p >= code && p < end) {
        starts.push_back(uint32_t(p - code));
        int len = instruction_length(p);
        if (len <= 0 || len > end - p || !continues_run(p)) break;
        p += len;
    }
    size_t n = starts.size();
    for (size_t i = 0; i < n; i++) {
        size_t rest = n - 1 - i;
        uint16_t v = rest + 1 >= RUN_TOO_LONG ? RUN_TOO_LONG : uint16_t(rest + 1);
        uint32_t to = i + 1 < n ? starts[i + 1] : uint32_t(starts[i] + instruction_length(code + starts[i]));
        if (to > prog->program_size || to <= starts[i]) to = starts[i] + 1;
        for (uint32_t b = starts[i]; b < to; b++)
            runs[b] = v;
    }
}

int run_rest(const program_t *prog, const unsigned char *ip) {
    if (!prog || !prog->runs) return 0;
    uintptr_t off = uintptr_t(ip - 1) - uintptr_t(prog->program);
    if (off >= prog->program_size) return 0;
    uint16_t v = prog->runs[off];
    return v == RUN_UNKNOWN ? 0 : v - 1;
}

void free_program_runs(program_t *prog) {
    if (prog->runs) xfree(prog->runs - 1);
    prog->runs = nullptr;
}
