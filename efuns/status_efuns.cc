// Status efuns: the process's resource usage, memory estimates, messages to
// the debug log and the reclaim pass.
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

#include "compiler/efun_table.h"
#include "compiler/program.h"
#include "base/config.h"
#include "driver/data_size.h"
#include "base/debug_log.h"
#include "base/errors.h"
#include "driver/destruct.h"
#include "driver/backend.h"
#include "values/object.h"
#include "driver/object_table.h"
#include "driver/call_out.h"
#include "driver/sentence.h"
#include "driver/swap.h"
#include "driver/upcalls.h"
#include "interpreter/upcalls.h"
#include "base/xalloc.h"
#include "values/array.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

void f_rusage() {
    struct rusage r;
    if (getrusage(RUSAGE_SELF, &r) < 0) {
        push_refed_mapping(allocate_mapping(0));
        return;
    }
    auto ms = [](const timeval &t) {
        return static_cast<int32_t>(t.tv_sec * 1000 + t.tv_usec / 1000);
    };
    mapping_t *m = allocate_mapping(16);
    // On the stack while it fills, so that an error releases it.
    push_refed_mapping(m);
    add_mapping_pair(m, "utime", ms(r.ru_utime));
    add_mapping_pair(m, "stime", ms(r.ru_stime));
    const struct {
        const char *key;
        long value;
    } counts[] = {{"maxrss", r.ru_maxrss}, {"ixrss", r.ru_ixrss},     {"idrss", r.ru_idrss},
                  {"isrss", r.ru_isrss},   {"minflt", r.ru_minflt},   {"majflt", r.ru_majflt},
                  {"nswap", r.ru_nswap},   {"inblock", r.ru_inblock}, {"oublock", r.ru_oublock},
                  {"msgsnd", r.ru_msgsnd}, {"msgrcv", r.ru_msgrcv},   {"nsignals", r.ru_nsignals},
                  {"nvcsw", r.ru_nvcsw},   {"nivcsw", r.ru_nivcsw}};
    for (const auto &c : counts)
        add_mapping_pair(m, c.key, static_cast<int32_t>(c.value));
}

void f_memory_info() {
    if (st_num_arg == 0) {
        // The total that mud_status(0) prints.
        int64_t total = show_otable_status(nullptr, -1) + heart_beat_status(nullptr, -1) +
                        add_string_status(nullptr, -1) + print_call_out_usage(nullptr, -1);
        total += total_array_size + total_prog_block_size + total_mapping_size;
        total += sentence_bytes() + interactive_bytes();
        total += tot_alloc_object_size;
        if (reserved_area) total += reserved_size;
        // A script number cannot show more: the total saturates.
        push_number(static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
        return;
    }
    if (sp->type != T_OBJECT) bad_argument(sp, T_OBJECT, 1, F_MEMORY_INFO);
    object_t *ob = sp->u.ob;
    bool swapped = ob->flags & O_SWAPPED;
    if (swapped) load_ob_from_swap(ob);
    int64_t size = int64_t(ob->prog->total_size) + data_size(ob) + int64_t(sizeof(object_t));
    if (swapped) swap(ob);
    free_svalue(sp, "f_memory_info");
    *sp = svalue_t{T_NUMBER, 0, 0, {.number = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX))}};
}

void f_debug_message() {
    debug_message("%s\n", sp->u.string);
    pop_stack();
}

void f_reclaim_objects() {
    push_number(reclaim_objects());
}
