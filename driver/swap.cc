// Swapping programs and line-number tables out to the swap file and back,
// releasing their blocks, and the swap statistics.
//
// A program block goes out with its internal pointers turned into offsets
// from its start (locate_out, compiler/program.h), so that it can come back
// at any address. The names and strings it points to stay referenced by the
// swapped image; separate allocations it points to (the name index of a
// program loaded from disk) stay in memory with it.
#include "driver/swap.h"

#include "base/errors.h"
#include "base/xalloc.h"
#include "interpreter/code_runs.h"
#include "interpreter/interpret.h"
#include "compiler/program.h"
#include "driver/swap_file.h"
#include "interpreter/apply.h"
#include "interpreter/frame.h"
#include "interpreter/upcalls.h"
#include "values/outbuffer.h"

int num_swapped;

namespace {

// Code of prog runs, or ob is in a call on the control stack: its program
// must stay where it is.
bool in_use_by_a_call(const object_t *ob, const program_t *prog) {
    if (current_object == ob || current_prog == prog) return true;
    for (const control_stack_t *c = control_stack; c <= csp; c++)
        if (c->ob == ob || c->prog == prog) return true;
    return false;
}

} // namespace

int program_users(program_t *prog) {
    return static_cast<int>(prog->ref) - apply_cache_refs(prog);
}

int swap(object_t *ob) {
    if (ob == master_ob || ob == simul_efun_ob || (ob->flags & (O_DESTRUCTED | O_SWAPPED)))
        return 0;
    program_t *prog = ob->prog;
    if (prog->file_info) swap_line_numbers(prog);
    if ((ob->flags & (O_HEART_BEAT | O_CLONE)) || ob->interactive() || prog->func_ref > 0 ||
        program_users(prog) > 1 || in_use_by_a_call(ob, prog))
        return 0;
    // The cache only remembers lookups; its slots must not outlive the block.
    forget_program_in_apply_cache(prog);
    // Nor does the interpreter's run table, which is made again on use; the
    // ring lets go of the code while its address is still an address.
    free_program_runs(prog);
    forget_trace_ring_code(prog->program, prog->program_size);
    locate_out(prog);
    // The block is written again at every swap-out: its header and profile
    // counts change while it is in memory.
    int written = ob->swap_num == -1 ? swap_out(prog, prog->total_size, &ob->swap_num)
                                     : swap_rewrite(prog, prog->total_size, ob->swap_num);
    if (!written) {
        locate_in(prog);
        return 0;
    }
    num_swapped++;
    free_prog(prog, 0);
    ob->prog = nullptr;
    ob->flags |= O_SWAPPED;
    return 1;
}

void load_ob_from_swap(object_t *ob) {
    if (ob->swap_num == -1) fatal("Loading not swapped object.\n");
    char *block;
    int32_t size = swap_in(&block, ob->swap_num);
    auto *prog = reinterpret_cast<program_t *>(block);
    if (static_cast<size_t>(size) < sizeof(program_t) || prog->total_size != size)
        fatal("Illegal size read from swap file.\n");
    locate_in(prog);
    prog->code_cache = nullptr;
    ob->prog = prog;
    ob->flags &= ~O_SWAPPED;
    num_swapped--;
    total_bytes_swapped -= static_cast<uint64_t>(size);
    total_num_prog_blocks++;
    total_prog_block_size += prog->total_size;
}

int swap_line_numbers(program_t *prog) {
    if (!prog->file_info) return 0;
    int32_t size = prog->file_info[0];
    if (!swap_out(prog->file_info, size, &prog->line_swap_index)) return 0;
    line_num_bytes_swapped += static_cast<uint64_t>(size);
    xfree(prog->file_info);
    prog->file_info = nullptr;
    prog->line_info = nullptr;
    return 1;
}

void load_line_numbers(program_t *prog) {
    if (prog->file_info || prog->line_swap_index == -1) return;
    char *block;
    int32_t size = swap_in(&block, prog->line_swap_index);
    auto *table = reinterpret_cast<uint16_t *>(block);
    if (size < 4 || table[0] != size) fatal("Illegal size read from swap file.\n");
    prog->file_info = table;
    prog->line_info = reinterpret_cast<unsigned char *>(table + table[1]);
    line_num_bytes_swapped -= static_cast<uint64_t>(size);
    total_bytes_swapped -= static_cast<uint64_t>(size);
}

void remove_swap_file(object_t *ob) {
    if (ob->swap_num == -1) return;
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    free_swap(ob->swap_num, ob->prog->total_size);
    ob->swap_num = -1;
}

void remove_line_swap(program_t *prog) {
    if (prog->line_swap_index == -1) return;
    load_line_numbers(prog);
    free_swap(prog->line_swap_index, prog->file_info[0]);
    prog->line_swap_index = -1;
}

void print_swap_stats(outbuffer_t *out) {
    outbuf_add(out, "Swap information:\n");
    outbuf_add(out, "-------------------------\n");
    outbuf_addv(out, "Progs swapped:       %10lu\n", static_cast<unsigned long>(num_swapped));
    outbuf_addv(out, "Linenum bytes:       %10lu\n",
                static_cast<unsigned long>(line_num_bytes_swapped));
    outbuf_addv(out, "Total bytes swapped: %10lu\n",
                static_cast<unsigned long>(total_bytes_swapped));
    uint64_t free_bytes;
    int chunks;
    if (swap_file_free_space(&free_bytes, &chunks))
        outbuf_addv(out, "Freed bytes:         %10lu (%d chunks)\n",
                    static_cast<unsigned long>(free_bytes), chunks);
    else
        outbuf_add(out, "No swap file\n");
}

void unlink_swap_file() {
    close_swap_file();
}
