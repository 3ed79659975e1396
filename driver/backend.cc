// The main loop: deferred work, the wait for the network and for the next
// heart beat, user commands, the heart-beat cycle; preloading; the load
// averages.
#include "driver/backend.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "compiler/program.h"
#include "driver/command_giver.h"
#include "base/config.h"
#include "base/debug_log.h"
#include "driver/destruct.h"
#include "base/errors.h"
#include "driver/master.h"
#include "driver/shutdown.h"
#include "values/object.h"
#include "base/clock.h"
#include "driver/call_out.h"
#include "driver/replace_program.h"
#include "driver/swap.h"
#include "driver/upcalls.h"
#include "interpreter/upcalls.h"
#include "driver/protected_call.h"
#include "driver/signals.h"
#include "driver/startup.h"
#include "base/xalloc.h"
#include "values/array.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "values/outbuffer.h"
#include "values/value_stack.h"
#include "interpreter/apply.h"

heart_beat_t *heart_beats;
int num_hb_objs;
int max_heart_beats;
int num_hb_to_do;
int heart_beat_index;
int num_hb_calls;
float perc_hb_probes = 100.0f;
object_t *current_heart_beat;
volatile sig_atomic_t heart_beat_flag;

double load_av;
double compile_av;

namespace {

// ==== The heart-beat clock ====

// When the next cycle is due on the monotonic clock, in milliseconds; -1
// before the first cycle (and always with -t). The alarm cuts a running
// cycle short; the deadline bounds the main loop's wait, so that an alarm
// arriving between the test of the flag and the wait costs nothing.
int64_t next_heart_beat_ms = -1;

int64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void arm_heart_beat_alarm() {
    struct sigaction sa {};
    sa.sa_handler = sigalrm_handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    itimerval one_shot{};
    one_shot.it_value.tv_sec = HEART_BEAT_INTERVAL_MS / 1000;
    one_shot.it_value.tv_usec = (HEART_BEAT_INTERVAL_MS % 1000) * 1000;
    setitimer(ITIMER_REAL, &one_shot, nullptr);
    next_heart_beat_ms = monotonic_ms() + HEART_BEAT_INTERVAL_MS;
}

// Position of ob on the list, searched from the end; -1 when absent.
int find_heart_beat(object_t *ob) {
    for (int i = num_hb_objs - 1; i >= 0; i--)
        if (heart_beats[i].ob == ob) return i;
    return -1;
}

// The command giver of a heart beat: the object at the bottom of its shadow
// chain, when that one takes commands.
object_t *heart_beat_command_giver(object_t *ob) {
    while (ob->shadowing())
        ob = ob->shadowing();
    return (ob->flags & O_ENABLE_COMMANDS) ? ob : nullptr;
}

void run_heart_beat_entry() {
    heart_beat_t *hb = &heart_beats[heart_beat_index];
    object_t *ob = hb->ob;
    if (!(ob->flags & O_HEART_BEAT)) fatal("Heartbeat not set in object on heartbeat list!");
    if (ob->flags & O_SWAPPED) fatal("Heartbeat in swapped object.\n");
    // Without a heart_beat function the count stays at 0 instead of running
    // on towards overflow.
    if (hb->heart_beat_ticks > 0) hb->heart_beat_ticks--;
    if (!ob->prog->heart_beat || hb->heart_beat_ticks > 0) return;
    hb->heart_beat_ticks = hb->time_to_heart_beat;
    current_heart_beat = ob;
    object_t *cg = heart_beat_command_giver(ob);
    eval_cost = max_cost;
    save_command_giver(cg);
    call_direct(ob, static_cast<int>(ob->prog->heart_beat) - 1, ORIGIN_DRIVER, 0);
    pop_stack();
    restore_command_giver();
}

// ==== Load averages ====

struct load_average_t {
    double *average;
    double accumulator;
    int64_t last_time; // the first update measures from the epoch
};
load_average_t commands{&load_av, 0, 0};
load_average_t compiles{&compile_av, 0, 0};

void add_to_average(load_average_t &a, double amount) {
    a.accumulator += amount;
    if (current_time == a.last_time) return;
    int64_t d = current_time - a.last_time;
    if (d < 0) { // the clock never goes back; start the period again if it did
        a.last_time = current_time;
        return;
    }
    double c = d < NUM_CONSTS ? consts[d] : exp(static_cast<double>(-d) / 900.0);
    *a.average = c * *a.average + (1 - c) * a.accumulator / static_cast<double>(d);
    a.last_time = current_time;
    a.accumulator = 0;
}

// ==== One pass of the main loop ====

// Sleeps until a descriptor is ready or the next timed event is due.
void wait_for_io_or_heart_beat() {
    make_selectmasks();
    int ready = wait_for_network(main_loop_wait_ms());
    // The deadline, not only the alarm, decides that a cycle is due.
    if (!heart_beat_flag && ms_until_heart_beat() == 0) heart_beat_flag = 1;
    if (ready > 0) process_io();
}

void main_loop_pass() {
    current_interactive = nullptr;
    eval_cost = max_cost;
    remove_destructed_objects();
    handle_pending_signals();
    if (Orvex_is_being_shut_down) shutdownOrvex(0);
    if (slow_shut_down_to_do) {
        int minutes = slow_shut_down_to_do;
        slow_shut_down_to_do = 0;
        slow_shut_down(minutes);
    }
    wait_for_io_or_heart_beat();
    for (int i = 0; i <= max_users; i++)
        if (!process_user_command()) break;
    if (heart_beat_flag) call_heart_beat();
}

} // namespace

void sigalrm_handler(int) {
    heart_beat_flag = 1;
}

int64_t main_loop_wait_ms() {
    constexpr int64_t longest = 60 * 1000;
    if (heart_beat_flag) return 0;
    // The heart-beat cycle also runs the due call-outs, so this deadline is
    // the one for them too.
    int64_t due = ms_until_heart_beat();
    return due >= 0 && due < longest ? due : longest;
}

int64_t ms_until_heart_beat() {
    if (next_heart_beat_ms < 0) return -1;
    int64_t left = next_heart_beat_ms - monotonic_ms();
    return left > 0 ? left : 0;
}

// ==== Heart beats ====

void call_heart_beat() {
    heart_beat_flag = 0;
    arm_heart_beat_alarm();
    current_interactive = nullptr;

    num_hb_to_do = num_hb_objs;
    if (num_hb_to_do) {
        num_hb_calls++;
        heart_beat_index = 0;
        error_context_t econ;
        if (!save_context(&econ)) fatal("No room for the heart beat's error context.\n");
        while (!heart_beat_flag && heart_beat_index < num_hb_to_do) {
            try {
                run_heart_beat_entry();
            } catch (const error_unwind &) {
                // Reported already; a runaway has lost its heart beat.
                restore_context(&econ);
            }
            current_object = nullptr;
            current_heart_beat = nullptr;
            heart_beat_index++;
        }
        pop_context(&econ);
        if (heart_beat_index < num_hb_to_do)
            perc_hb_probes =
                100.0f * static_cast<float>(heart_beat_index) / static_cast<float>(num_hb_to_do);
        else
            perc_hb_probes = 100.0f;
        num_hb_to_do = 0;
        heart_beat_index = 0;
    }
    current_prog = nullptr;
    current_heart_beat = nullptr;
    look_for_objects_to_swap();
    call_out();
}

int set_heart_beat(object_t *ob, int to) {
    if (ob->flags & O_DESTRUCTED) return 0;
    if (to == 0) {
        int i = find_heart_beat(ob);
        if (i < 0) return 0;
        // Keep a running cycle's place: no entry skipped or visited twice.
        if (num_hb_to_do) {
            if (i <= heart_beat_index) heart_beat_index--;
            if (i < num_hb_to_do) num_hb_to_do--;
        }
        memmove(&heart_beats[i], &heart_beats[i + 1],
                static_cast<size_t>(num_hb_objs - i - 1) * sizeof *heart_beats);
        num_hb_objs--;
        ob->flags &= ~O_HEART_BEAT;
        return 1;
    }
    if (ob->flags & O_HEART_BEAT) {
        if (to < 0) return 0;
        int i = find_heart_beat(ob);
        if (i < 0) fatal("Couldn't find enabled object in heart_beat list!\n");
        heart_beats[i].heart_beat_ticks = to;
        heart_beats[i].time_to_heart_beat = to;
        return 1;
    }
    if (num_hb_objs == max_heart_beats) {
        max_heart_beats += HEART_BEAT_CHUNK;
        heart_beats = static_cast<heart_beat_t *>(
            xrealloc(heart_beats, static_cast<size_t>(max_heart_beats) * sizeof *heart_beats));
    }
    int interval = to < 0 ? 1 : to;
    heart_beats[num_hb_objs++] = {ob, interval, interval};
    ob->flags |= O_HEART_BEAT;
    return 1;
}

int query_heart_beat(object_t *ob) {
    if (!(ob->flags & O_HEART_BEAT)) return 0;
    int i = find_heart_beat(ob);
    return i < 0 ? 0 : heart_beats[i].time_to_heart_beat;
}

int heart_beat_status(outbuffer_t *out, int verbose) {
    if (verbose == 1) {
        char perc[32];
        snprintf(perc, sizeof perc, "%.2f", static_cast<double>(perc_hb_probes));
        outbuf_add(out, "Heart beat information:\n");
        outbuf_add(out, "-----------------------\n");
        outbuf_addv(out, "Number of objects with heart beat: %d, starts: %d\n", num_hb_objs,
                    num_hb_calls);
        outbuf_addv(out, "Percentage of HB calls completed last time: %s\n", perc);
    }
    return 0;
}

array_t *get_heart_beats() {
    bool any_hidden = false;
    for (int i = 0; i < num_hb_objs; i++)
        any_hidden |= (heart_beats[i].ob->flags & O_HIDDEN) != 0;
    // Asked once, before the walk: the master's code may change the list.
    bool show_hidden = any_hidden && valid_hide(current_object);
    int n = 0;
    for (int i = 0; i < num_hb_objs; i++)
        if (show_hidden || !(heart_beats[i].ob->flags & O_HIDDEN)) n++;
    if (n == 0) return &the_null_array;
    array_t *a = int_allocate_empty_array(n);
    int k = 0;
    for (int i = 0; i < num_hb_objs && k < n; i++) {
        object_t *ob = heart_beats[i].ob;
        if (!show_hidden && (ob->flags & O_HIDDEN)) continue;
        ob->ref++;
        a->item[k++] = svalue_t{T_OBJECT, 0, 0, {.ob = ob}};
    }
    return a;
}

// ==== Start-up preloading ====

void preload_objects(int eflag) {
    master_result_t r{master_result_t::MISSING, nullptr};
    bool ok = run_protected([&] {
        push_number(eflag);
        r = apply_master_ob(APPLY_EPILOG, 1);
    });
    if (!ok || !r.called() || r.value->type != T_ARRAY || r.value->u.arr->size == 0) return;
    array_t *files = r.value->u.arr;
    files->ref++;
    debug_message("\nLoading preloaded files ...\n");
    for (uint32_t i = 0; i < files->size; i++) {
        if (files->item[i].type != T_STRING) continue;
        run_protected([&] {
            eval_cost = max_cost;
            push_svalue(&files->item[i]);
            apply_master_ob(APPLY_PRELOAD, 1);
        });
    }
    free_array(files);
}

// ==== The main loop ====

void remove_destructed_objects() {
    replace_programs();
    while (obj_list_destruct) {
        object_t *ob = obj_list_destruct;
        obj_list_destruct = ob->next_all;
        destruct2(ob);
    }
}

void clear_state() {
    current_object = nullptr;
    set_command_giver(nullptr);
    current_interactive = nullptr;
    previous_ob = nullptr;
    current_prog = nullptr;
    caller_type = 0;
    reset_machine(0);
}

void logon(object_t *ob) {
    if (ob->flags & O_DESTRUCTED) return;
    apply("logon", ob, 0, ORIGIN_DRIVER);
}

void backend() {
    // Before the first message: a hang-up that answers it finds the handler.
    install_sighup_handler();
    debug_message("Initializations complete.\n\n");
    bool any_port = false;
    for (const port_def_t &p : external_port) {
        if (!p.port) continue;
        debug_message("Accepting connections on port %d.\n", p.port);
        any_port = true;
    }
    if (!any_port) debug_message("No external ports specified.\n");
    init_user_conn();
    clear_state();

    error_context_t econ;
    if (!save_context(&econ)) fatal("No room for the main loop's error context.\n");
    if (!t_flag) {
        try {
            call_heart_beat();
        } catch (const error_unwind &) {
            restore_context(&econ);
        }
    }
    for (;;) {
        try {
            for (;;)
                main_loop_pass();
        } catch (const error_unwind &) {
            // An error no inner context took: the stacks are unwound and the
            // loop goes on.
            restore_context(&econ);
        }
    }
}

// ==== Load averages ====

void update_load_av() {
    add_to_average(commands, 1);
}

void update_compile_av(int lines) {
    add_to_average(compiles, lines);
}

const char *query_load_av() {
    static char buf[64];
    snprintf(buf, sizeof buf, "%.2f cmds/s, %.2f comp lines/s", load_av, compile_av);
    return buf;
}
