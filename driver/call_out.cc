// Call-outs: the timing wheel, scheduling with handles, the pass that runs
// the due calls, removal and lookup, the status report and the clean-up of
// calls whose objects are gone.
#include "driver/call_out.h"

#include <cstring>

#include "base/clock.h"
#include "base/errors.h"
#include "base/xalloc.h"
#include "driver/command_giver.h"
#include "interpreter/apply.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "values/array.h"
#include "values/funptr.h"
#include "values/object.h"
#include "values/outbuffer.h"
#include "values/stralloc.h"
#include "values/upcalls.h"
#include "values/value_stack.h"

namespace {

// ==== Records and the wheel ====

constexpr int CALL_CHUNK = 20; // records allocated at a time
constexpr int SLOT_MASK = CALLOUT_CYCLE_SIZE - 1;
constexpr int SLOT_BITS = 5;
// The serial wraps before a handle would leave the positive ints.
constexpr uint32_t SERIAL_MASK = (1u << (31 - SLOT_BITS)) - 1;

pending_call_t *call_list[CALLOUT_CYCLE_SIZE];
pending_call_t *call_list_free;
int num_call;    // records allocated so far (they are never given back)
int num_pending; // records in the wheel
uint32_t unique; // the handle serial
// The call the pass has taken out of its slot, until it is released.
pending_call_t *running;

// The slot of a second of the driver's clock (never negative).
int slot_of(int64_t t) {
    return static_cast<int>(((t % CALLOUT_CYCLE_SIZE) + CALLOUT_CYCLE_SIZE) % CALLOUT_CYCLE_SIZE);
}

pending_call_t *take_record() {
    if (!call_list_free) {
        auto *block = static_cast<pending_call_t *>(xalloc(CALL_CHUNK * sizeof(pending_call_t)));
        for (int i = 0; i < CALL_CHUNK; i++)
            block[i].next = i + 1 < CALL_CHUNK ? &block[i + 1] : nullptr;
        call_list_free = block;
        num_call += CALL_CHUNK;
    }
    pending_call_t *cop = call_list_free;
    call_list_free = cop->next;
    return cop;
}

// The object a call runs in: the named object, or the pointer's owner.
object_t *call_object(const pending_call_t *cop) {
    return cop->ob ? cop->ob : cop->function.f->hdr.owner;
}

bool gone(const object_t *ob) {
    return !ob || (ob->flags & O_DESTRUCTED);
}

// Releases a record whose arguments have been taken (or never existed).
void free_called_call(pending_call_t *cop) {
    if (cop->ob) {
        free_string(cop->function.name);
        free_object(cop->ob, "free_call");
    } else {
        free_funp(cop->function.f);
    }
    if (cop->command_giver) free_object(cop->command_giver, "free_call");
    cop->ob = nullptr;
    cop->command_giver = nullptr;
    cop->next = call_list_free;
    call_list_free = cop;
}

void free_call(pending_call_t *cop) {
    if (cop->vs) free_array(cop->vs);
    cop->vs = nullptr;
    free_called_call(cop);
}

// Seconds until a call at `slot` falls due, its deltas summed from the slot
// head to itself being `turns`; in 64 bits, as the sum of a slot's deltas
// may pass what 32 seconds a turn leave in an int.
int seconds_left(int slot, int64_t turns) {
    int64_t c = slot_of(current_time);
    int64_t left = slot - c + CALLOUT_CYCLE_SIZE * turns;
    if (slot < c) left += CALLOUT_CYCLE_SIZE;
    return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

// A pending call: the link that points at it, its slot and its turns.
struct position_t {
    pending_call_t **link = nullptr;
    int slot = 0;
    int64_t turns = 0;
};

// The first call of `slot` (from its head) that `match` accepts.
template <class Match> bool find_in_slot(int slot, Match &&match, position_t *at) {
    int64_t turns = 0;
    for (pending_call_t **link = &call_list[slot]; *link; link = &(*link)->next) {
        turns += (*link)->delta;
        if (match(*link)) {
            *at = position_t{link, slot, turns};
            return true;
        }
    }
    return false;
}

// The same over every slot, 0 to 31.
template <class Match> bool find_anywhere(Match &&match, position_t *at) {
    for (int slot = 0; slot < CALLOUT_CYCLE_SIZE; slot++)
        if (find_in_slot(slot, match, at)) return true;
    return false;
}

// Takes the call at `link` out of its slot; the next one keeps its due time.
pending_call_t *unlink_call(pending_call_t **link) {
    pending_call_t *cop = *link;
    *link = cop->next;
    if (cop->next) cop->next->delta += cop->delta;
    num_pending--;
    return cop;
}

// Seconds left of the call found at `at`, which is then removed (remove)
// or left alone; -1 when nothing was found.
int answer(bool found, const position_t &at, bool remove) {
    if (!found) return -1;
    int left = seconds_left(at.slot, at.turns);
    if (remove) free_call(unlink_call(at.link));
    return left;
}

auto named(object_t *ob, const char *fun) {
    return [ob, fun](const pending_call_t *cop) {
        return cop->ob == ob && strcmp(cop->function.name, fun) == 0;
    };
}

auto with_handle(object_t *owner, int handle) {
    return [owner, handle](const pending_call_t *cop) {
        return cop->handle == handle && call_object(cop) == owner;
    };
}

int by_name(object_t *ob, const char *fun, bool remove) {
    if (!ob) return -1;
    position_t at;
    return answer(find_anywhere(named(ob, fun), &at), at, remove);
}

int by_handle(object_t *owner, int handle, bool remove) {
    if (!owner) return -1;
    position_t at;
    return answer(find_in_slot(handle & SLOT_MASK, with_handle(owner, handle), &at), at, remove);
}

// ==== The pass ====

// The command giver of a call: the one stored when it was made, if it still
// exists; else the object at the bottom of the shadow chain, when it takes
// commands.
object_t *call_command_giver(const pending_call_t *cop, object_t *ob) {
    if (!gone(cop->command_giver)) return cop->command_giver;
    while (ob->shadowing())
        ob = ob->shadowing();
    return (ob->flags & O_ENABLE_COMMANDS) ? ob : nullptr;
}

// Moves the call's arguments onto the stack (destructed objects become the
// undefined zero) and releases their array; returns how many.
int push_arguments(pending_call_t *cop) {
    array_t *vs = cop->vs;
    if (!vs) return 0;
    int n = static_cast<int>(vs->size);
    check_stack(n);
    for (int i = 0; i < n; i++) {
        svalue_t *v = &vs->item[i];
        if (v->type == T_OBJECT && (v->u.ob->flags & O_DESTRUCTED)) {
            free_svalue(v, "call_out");
            *v = const0u;
        }
        *++sp = *v;
        *v = const0;
    }
    cop->vs = nullptr;
    free_array(vs);
    return n;
}

void run_call(pending_call_t *cop, object_t *ob) {
    save_command_giver(call_command_giver(cop, ob));
    int n = push_arguments(cop);
    // Each call gets a budget of its own: one left over from other work
    // would let a call die for what it did not do.
    eval_cost = max_cost;
    if (cop->ob) {
        if (cop->function.name[0] == '#') error("Illegal function name\n");
        apply(cop->function.name, cop->ob, n, ORIGIN_INTERNAL);
    } else {
        call_function_pointer(cop->function.f, n);
    }
    restore_command_giver();
}

void release_running() {
    if (!running) return;
    free_call(running);
    running = nullptr;
}

} // namespace

// ==== Scheduling ====

int new_call_out(object_t *ob, svalue_t *fun, int delay, int num_args, svalue_t *arg) {
    if (delay < 0) delay = 0;
    // The one step that can fail comes before anything is taken.
    array_t *vs = num_args > 0 ? int_allocate_empty_array(num_args) : nullptr;
    pending_call_t *cop = take_record();
    if (fun->type == T_STRING) {
        cop->function.name = make_shared_string(fun->u.string);
        cop->ob = ob;
        ob->ref++;
    } else {
        cop->function.f = fun->u.fp;
        fun->u.fp->hdr.ref++;
        cop->ob = nullptr;
    }
    cop->command_giver = command_giver;
    if (command_giver) command_giver->ref++;
    if (vs) memcpy(static_cast<void *>(vs->item), arg, sizeof(svalue_t) * num_args);
    cop->vs = vs;

    // In 64 bits: the clock plus a delay near 2^31 does not fit an int.
    int slot = slot_of(current_time + delay);
    int turns = delay / CALLOUT_CYCLE_SIZE;
    pending_call_t **link = &call_list[slot];
    while (*link && (*link)->delta <= turns) {
        turns -= (*link)->delta;
        link = &(*link)->next;
    }
    // Calls due at the same moment keep the order in which they were made.
    cop->delta = turns;
    if (*link) (*link)->delta -= turns;
    cop->next = *link;
    *link = cop;
    num_pending++;

    unique = (unique + 1) & SERIAL_MASK;
    if (unique == 0) unique = 1;
    cop->handle = static_cast<int>((unique << SLOT_BITS) | static_cast<uint32_t>(slot));
    return cop->handle;
}

// ==== The pass ====

void call_out() {
    current_interactive = nullptr;
    release_running();
    int64_t real_time = get_current_time();
    error_context_t econ;
    if (!save_context(&econ)) fatal("No room for the call-out pass's error context.\n");
    for (;;) {
        int slot = slot_of(current_time);
        // A call may add or remove calls: the head is read again each time.
        while (call_list[slot] && call_list[slot]->delta == 0) {
            pending_call_t *cop = unlink_call(&call_list[slot]);
            object_t *ob = call_object(cop);
            if (gone(ob)) {
                free_call(cop);
                continue;
            }
            running = cop;
            try {
                run_call(cop, ob);
            } catch (const error_unwind &) {
                // Reported already; the pass goes on with the next call.
                restore_context(&econ);
            }
            release_running();
        }
        if (current_time >= real_time) break;
        // Nothing pending: the seconds up to real time have nothing to run.
        if (num_pending == 0) {
            current_time = real_time;
            break;
        }
        if (call_list[slot]) call_list[slot]->delta--;
        current_time++;
    }
    pop_context(&econ);
}

// ==== Removal and lookup ====

int remove_call_out(object_t *ob, const char *fun) {
    return by_name(ob, fun, true);
}

int find_call_out(object_t *ob, const char *fun) {
    return by_name(ob, fun, false);
}

int remove_call_out_by_handle(object_t *owner, int handle) {
    return by_handle(owner, handle, true);
}

int find_call_out_by_handle(object_t *owner, int handle) {
    return by_handle(owner, handle, false);
}

void remove_all_call_out(object_t *ob) {
    for (pending_call_t *&head : call_list) {
        pending_call_t **link = &head;
        while (*link) {
            object_t *target = call_object(*link);
            if (target == ob || gone(target))
                free_call(unlink_call(link));
            else
                link = &(*link)->next;
        }
    }
}

void reclaim_call_outs() {
    remove_all_call_out(nullptr);
    for (pending_call_t *cop : call_list)
        for (; cop; cop = cop->next)
            if (cop->command_giver && (cop->command_giver->flags & O_DESTRUCTED)) {
                free_object(cop->command_giver, "reclaim_call_outs");
                cop->command_giver = nullptr;
            }
}

// ==== Reports ====

array_t *get_all_call_outs() {
    int n = 0;
    for (const pending_call_t *cop : call_list)
        for (; cop; cop = cop->next)
            if (!gone(call_object(cop))) n++;
    array_t *v = int_allocate_empty_array(n);
    int k = 0;
    for (int slot = 0; slot < CALLOUT_CYCLE_SIZE; slot++) {
        int64_t turns = 0;
        for (const pending_call_t *cop = call_list[slot]; cop; cop = cop->next) {
            turns += cop->delta;
            object_t *ob = call_object(cop);
            if (gone(ob)) continue;
            array_t *entry = int_allocate_empty_array(3);
            ob->ref++;
            entry->item[0] = svalue_t{T_OBJECT, 0, 0, {.ob = ob}};
            char *name = cop->ob ? ref_string(cop->function.name) : make_shared_string("<function>");
            entry->item[1] = svalue_t{T_STRING, STRING_SHARED, 0, {.string = name}};
            entry->item[2] = svalue_t{T_NUMBER, 0, 0, {.number = seconds_left(slot, turns)}};
            v->item[k++] = svalue_t{T_ARRAY, 0, 0, {.arr = entry}};
        }
    }
    return v;
}

int print_call_out_usage(outbuffer_t *out, int verbose) {
    int pending = num_pending;
    int bytes = num_call * static_cast<int>(sizeof(pending_call_t));
    if (verbose == 1) {
        outbuf_add(out, "Call out information:\n");
        outbuf_add(out, "---------------------\n");
        outbuf_addv(out, "Number of allocated call outs: %8d, %8d bytes\n", num_call, bytes);
        outbuf_addv(out, "Current length: %d\n", pending);
    } else if (verbose != -1) {
        outbuf_addv(out, "call out:\t\t\t%8d %8d (current length %d)\n", num_call, bytes, pending);
    }
    return bytes;
}
