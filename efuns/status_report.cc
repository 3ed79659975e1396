// The driver's status report: mud_status, the function-cache text of
// cache_stats, and the memory estimates of memory_info. Each table's own
// block comes from the part that keeps the table.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/config.h"
#include "base/current_dir.h"
#include "base/scope_guard.h"
#include "base/xalloc.h"
#include "compiler/efun_table.h"
#include "compiler/program.h"
#include "driver/backend.h"
#include "driver/call_out.h"
#include "driver/data_size.h"
#include "driver/destruct.h"
#include "driver/living_names.h"
#include "driver/object_table.h"
#include "driver/sentence.h"
#include "driver/swap.h"
#include "interpreter/apply.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/upcalls.h"
#include "net/user_table.h"
#include "values/array.h"
#include "values/mapping.h"
#include "values/object.h"
#include "values/outbuffer.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// The name of the file that the verbose report tries to create.
constexpr const char OPEN_TEST_FILE[] = ".orvex_test_file";

// A quotient times 100; 0 while nothing has been counted.
double percent(double part, double whole) {
    return whole ? part / whole * 100.0 : 0.0;
}

void cache_block(outbuffer_t *out) {
    outbuf_add(out, "Function cache information\n");
    outbuf_add(out, "-------------------------------\n");
    outbuf_addv(out, "%% cache hits:    %10.2f\n",
                percent(apply_low_cache_hits, apply_low_call_others));
    outbuf_addv(out, "call_others:     %10lu\n", static_cast<unsigned long>(apply_low_call_others));
    outbuf_addv(out, "cache hits:      %10lu\n", static_cast<unsigned long>(apply_low_cache_hits));
    outbuf_addv(out, "cache size:      %10lu\n", static_cast<unsigned long>(APPLY_CACHE_SIZE));
    outbuf_addv(out, "slots used:      %10lu\n", static_cast<unsigned long>(apply_low_slots_used));
    outbuf_addv(out, "%% slots used:    %10.2f\n", percent(apply_low_slots_used, APPLY_CACHE_SIZE));
    outbuf_addv(out, "collisions:      %10lu\n", static_cast<unsigned long>(apply_low_collisions));
    outbuf_addv(out, "%% collisions:    %10.2f\n",
                percent(apply_low_collisions, apply_low_call_others));
}

// The bytes of the tables counted here and by their owners. With out, the
// lines of mud_status(0) are added on the way; without, only the status
// functions' counts are asked for (verbose -1).
int64_t memory_total(outbuffer_t *out) {
    int verbose = out ? 0 : -1;
    int64_t sentences = sentence_bytes();
    int64_t interactives = interactive_bytes();
    if (out) {
        // Byte totals are 64-bit: printed whole.
        auto bytes = [](int64_t n) { return static_cast<long long>(n); };
        outbuf_addv(out, "Sentences:\t\t\t%8d %8lld\n", tot_alloc_sentence, bytes(sentences));
        outbuf_addv(out, "Objects:\t\t\t%8d %8lld (%8d dangling)\n", tot_alloc_object,
                    bytes(tot_alloc_object_size), tot_dangling_object);
        outbuf_addv(out, "Prog blocks:\t\t\t%8d %8lld\n", total_num_prog_blocks,
                    bytes(total_prog_block_size));
        outbuf_addv(out, "Arrays:\t\t\t\t%8d %8lld\n", num_arrays, bytes(total_array_size));
        outbuf_addv(out, "Mappings:\t\t\t%8d %8lld\n", num_mappings, bytes(total_mapping_size));
        outbuf_addv(out, "Mappings(nodes):\t\t%8d\n", total_mapping_nodes);
        outbuf_addv(out, "Interactives:\t\t\t%8d %8lld\n", num_user, bytes(interactives));
    }
    int64_t total = show_otable_status(out, verbose);
    total += heart_beat_status(out, verbose);
    total += add_string_status(out, verbose);
    total += print_call_out_usage(out, verbose);
    total += total_array_size + total_prog_block_size + total_mapping_size;
    total += sentences + tot_alloc_object_size + interactives;
    if (reserved_area) total += reserved_size;
    return total;
}

// Whether the driver can still create a file in its working directory. The
// file is made afresh and never followed through a link: whatever already
// has that name (a link a script made, say) is left alone.
void open_file_test(outbuffer_t *out) {
    int fd = open(OPEN_TEST_FILE, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        outbuf_addv(out, "Open file test failed: %s\n", strerror(errno));
        return;
    }
    close(fd);
    unlink(OPEN_TEST_FILE);
    outbuf_add(out, "Open-file-test succeeded.\n");
}

void verbose_status(outbuffer_t *out) {
    open_file_test(out);
    char dir[PATH_MAX];
    get_current_dir(dir, sizeof dir);
    outbuf_add(out, "current working directory: ");
    outbuf_add(out, dir);
    outbuf_add(out, "\n\n");

    outbuf_add(out, "add_message statistics\n");
    outbuf_add(out, "------------------------------\n");
    double average = inet_packets ? static_cast<double>(inet_volume) / inet_packets : 0.0;
    outbuf_addv(out, "Calls to add_message: %llu   Packets: %llu   Average packet size: %f\n\n",
                static_cast<unsigned long long>(add_message_calls),
                static_cast<unsigned long long>(inet_packets), average);

    stat_living_objects(out);
    cache_block(out);
    outbuf_add(out, "\n");
    print_swap_stats(out);
    outbuf_add(out, "\n");
    show_otable_status(out, 1);
    outbuf_add(out, "\n");
    heart_beat_status(out, 1);
    outbuf_add(out, "\n");
    add_string_status(out, 1);
    outbuf_add(out, "\n");
    print_call_out_usage(out, 1);
}

// Runs fill into a fresh builder and leaves the text on the stack; the
// builder goes with an error as well.
template <class F> void push_report(F fill) {
    outbuffer_t out;
    outbuf_zero(&out);
    scope_guard release([&out] {
        if (out.buffer) free_malloc_string(out.buffer);
    });
    fill(&out);
    outbuf_push(&out);
}

} // namespace

void f_mud_status() {
    int verbose = sp->u.number;
    pop_stack();
    push_report([verbose](outbuffer_t *out) {
        if (verbose) {
            verbose_status(out);
            return;
        }
        int64_t total = memory_total(out);
        outbuf_add(out, "\t\t\t\t\t --------\n");
        outbuf_addv(out, "Total:\t\t\t\t\t %8lld\n", static_cast<long long>(total));
    });
}

void f_cache_stats() {
    push_report(cache_block);
}

void f_malloc_status() {
    push_constant_string("Using system malloc.\n");
}

void f_memory_info() {
    // A script number cannot show more: a larger estimate saturates.
    auto saturated = [](int64_t n) {
        return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
    };
    if (st_num_arg == 0) {
        push_number(saturated(memory_total(nullptr)));
        return;
    }
    if (sp->type != T_OBJECT) bad_argument(sp, T_OBJECT, 1, F_MEMORY_INFO);
    object_t *ob = sp->u.ob;
    bool swapped = ob->flags & O_SWAPPED;
    if (swapped) load_ob_from_swap(ob);
    int64_t size = int64_t(ob->prog->total_size) + data_size(ob) + int64_t(sizeof(object_t));
    if (swapped) swap(ob);
    free_svalue(sp, "f_memory_info");
    *sp = svalue_t{T_NUMBER, 0, 0, {.number = saturated(size)}};
}
