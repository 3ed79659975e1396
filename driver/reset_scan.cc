// The scan that the heart-beat cycle runs: at most once in SCAN_INTERVAL
// seconds it walks every object, resets those whose time has come, asks
// idle ones to clean up and swaps idle programs out; it also retries the
// address server.
#include "base/clock.h"
#include "base/config.h"
#include "compiler/program.h"
#include "driver/load_object.h"
#include "driver/protected_call.h"
#include "driver/startup.h"
#include "driver/swap.h"
#include "driver/upcalls.h"
#include "interpreter/apply.h"
#include "interpreter/frame.h"
#include "values/value_stack.h"

int64_t next_scan_time;
int64_t next_address_server_retry;

namespace {

bool address_server_tried;

void retry_address_server() {
    if (current_time < next_address_server_retry) return;
    next_address_server_retry = current_time + SCAN_INTERVAL;
    // Start-up made the first attempt.
    if (!address_server_tried) {
        address_server_tried = true;
        return;
    }
    // Unless -N was given or no server is configured; never waits.
    retry_addr_server();
}

void ask_to_clean_up(object_t *ob) {
    int reset_state = ob->flags & O_RESET_STATE;
    // A clone or a swapped object cannot tell how far its program is shared.
    push_number((ob->flags & (O_CLONE | O_SWAPPED)) ? 0 : program_users(ob->prog));
    svalue_t *r = apply("clean_up", ob, 1, ORIGIN_DRIVER);
    if (ob->flags & O_DESTRUCTED) return;
    if (!r || (r->type == T_NUMBER && r->u.number == 0)) ob->flags &= ~O_WILL_CLEAN_UP;
    // Being asked is no use of the object.
    ob->flags = static_cast<uint16_t>((ob->flags & ~O_RESET_STATE) | reset_state);
}

void visit(object_t *ob) {
    int64_t idle = current_time - int64_t{ob->time_of_ref};
    bool idle_for_swap = idle > time_to_swap;
    bool idle_for_clean_up = idle > time_to_clean_up;

    if ((ob->flags & O_WILL_RESET) && int64_t{ob->next_reset} < current_time &&
        !(ob->flags & O_RESET_STATE)) {
        reset_object(ob);
        if (ob->flags & O_DESTRUCTED) return;
    }
    if (time_to_clean_up > 0 && idle_for_clean_up && (ob->flags & O_WILL_CLEAN_UP)) {
        ask_to_clean_up(ob);
        if (ob->flags & O_DESTRUCTED) return;
    }
    if (time_to_swap > 0) {
        if (ob->prog && ob->prog->file_info) swap_line_numbers(ob->prog);
        if (!(ob->flags & (O_SWAPPED | O_HEART_BEAT)) && idle_for_swap) swap(ob);
    }
}

} // namespace

void look_for_objects_to_swap() {
    retry_address_server();
    if (current_time < next_scan_time) return;
    next_scan_time = current_time + SCAN_INTERVAL;

    // Each visit holds the object it visits and the one after it, so that a
    // destruction during the visit cannot free either record under the walk.
    object_t *next = obj_list;
    if (next) next->ref++;
    while (next) {
        eval_cost = max_cost;
        if (next->flags & O_DESTRUCTED) {
            free_object(next, "look_for_objects_to_swap");
            next = obj_list;
            if (!next) break;
            next->ref++;
        }
        object_t *ob = next;
        next = ob->next_all;
        if (next) next->ref++;
        run_protected([ob] { visit(ob); });
        free_object(ob, "look_for_objects_to_swap");
    }
}
