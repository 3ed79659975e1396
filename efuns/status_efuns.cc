// Status efuns: the process's resource usage, traffic counters, the
// configuration, the open descriptors, the table of translated programs,
// messages to the debug log and the reclaim pass.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>

#include "base/config.h"
#include "base/debug_log.h"
#include "base/errors.h"
#include "compiler/efun_table.h"
#include "compiler/program.h"
#include "driver/destruct.h"
#include "driver/files.h"
#include "driver/object_table.h"
#include "efuns/config_efun.h"
#include "interpreter/frame.h"
#include "net/user_table.h"
#include "translator/interface.h"
#include "values/mapping.h"
#include "values/object.h"
#include "values/outbuffer.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// Script numbers are 32-bit; a counter that passed that range shows as the
// largest number rather than wrapping to a negative one.
int32_t counter_value(uint64_t n) {
    // The test is made in 64 bits before the cast, so a count of 3000000000 comes out as
    // 2147483647.
    return n > uint64_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
}

} // namespace

// Leaves exactly one mapping on the stack on both paths: if getrusage fails the mapping is empty,
// so the caller sees missing keys rather than an error.
void f_rusage() {
    struct rusage r;
    if (getrusage(RUSAGE_SELF, &r) < 0) {
        push_refed_mapping(allocate_mapping(0));
        return;
    }
    auto ms = [](const timeval &t) {
        // Whole milliseconds, the rest cut off: 2 s and 345678 us give 2000 + 345 = 2345.
        return static_cast<int32_t>(t.tv_sec * 1000 + t.tv_usec / 1000);
    };
    // Room for the two times and the fourteen counts added below.
    mapping_t *m = allocate_mapping(16);
    // On the stack while it fills, so that an error releases it.
    push_refed_mapping(m);
    add_mapping_pair(m, "utime", ms(r.ru_utime));
    add_mapping_pair(m, "stime", ms(r.ru_stime));
    // These go out in the units getrusage reports, with no conversion.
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

void f_network_stats() {
    // Eight totals and four counters for each port slot. This is an upper bound, since slots
    // without a port add no keys.
    mapping_t *m = allocate_mapping(8 + 4 * NUM_EXTERNAL_PORTS);
    push_refed_mapping(m);
    const struct {
        const char *key;
        uint64_t value;
    } totals[] = {{"incoming packets total", inet_in_packets},
                  {"incoming volume total", inet_in_volume},
                  {"outgoing packets total", inet_out_packets},
                  {"outgoing volume total", inet_out_volume},
                  {"incoming packets sockets", inet_socket_in_packets},
                  {"incoming volume sockets", inet_socket_in_volume},
                  {"outgoing packets sockets", inet_socket_out_packets},
                  {"outgoing volume sockets", inet_socket_out_volume}};
    for (const auto &t : totals)
        add_mapping_pair(m, t.key, counter_value(t.value));
    for (const port_def_t &p : external_port) {
        // A port number of 0 marks an unused slot.
        if (!p.port) continue;
        // Unlike the totals above, these keys are formats: for port 4000 the first becomes
        // "incoming packets port 4000".
        const struct {
            const char *key;
            uint64_t value;
        } counts[] = {{"incoming packets port %d", p.in_packets},
                      {"incoming volume port %d", p.in_volume},
                      {"outgoing packets port %d", p.out_packets},
                      {"outgoing volume port %d", p.out_volume}};
        for (const auto &c : counts) {
            // The longest prefix has 22 characters and an int at most 11, so with the NUL 34 bytes
            // are needed and no key is cut short.
            char key[48];
            snprintf(key, sizeof key, c.key, p.port);
            add_mapping_pair(m, key, counter_value(c.value));
        }
    }
}

void f_get_config() {
    // The argument's own slot is passed as the place for the result, so nothing is popped or
    // pushed here. A zero return raises the error.
    if (!get_config_item(sp, sp->u.number)) error("Bad argument to get_config()\n");
}

void f_dump_file_descriptors() {
    outbuffer_t out;
    outbuf_zero(&out);
    dump_file_descriptors(&out);
    outbuf_push(&out);
}

// The translated programs and the state of the object each one names.
void f_vyn_info() {
    outbuffer_t out;
    outbuf_zero(&out);
    outbuf_addv(&out, "%30s  Loaded  Using compiled program\n", "Program");
    // The table ends at a null entry.
    for (interface_t **entry = interface; *entry; entry++) {
        outbuf_addv(&out, "%30s: ", (*entry)->fname);
        object_t *ob = lookup_object_hash((*entry)->fname);
        // The order of these tests matters: ob->prog is read only once the object is known to
        // exist and not to be swapped out. A nonzero program_size then means the object runs its
        // own program, and 0 that it uses the compiled one.
        if (!ob)
            outbuf_add(&out, "Something REALLY wierd happened; no record of the object.\n");
        else if (ob->flags & O_PRECOMPILED)
            outbuf_add(&out, " No\n");
        else if (ob->flags & O_SWAPPED)
            outbuf_add(&out, " Yes      Swapped\n");
        else if (ob->prog->program_size)
            outbuf_add(&out, " Yes      No\n");
        else
            outbuf_add(&out, " Yes      Yes\n");
    }
    outbuf_push(&out);
}

void f_debug_message() {
    // The text is passed as an argument and not as the format, so a percent sign in it prints as
    // it stands. It is popped only after it has been printed.
    debug_message("%s\n", sp->u.string);
    pop_stack();
}

void f_reclaim_objects() {
    push_number(reclaim_objects());
}
