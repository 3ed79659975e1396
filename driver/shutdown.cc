// Shutting down: the request flag, the immediate shutdown with its shout,
// and the slow shutdown that a memory shortage asks the master for.
#include "driver/shutdown.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/command_giver.h"
#include "driver/master.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "driver/swap.h"
#include "driver/upcalls.h"
#include "interpreter/upcalls.h"
#include "values/object.h"
#include "values/value_stack.h"

volatile sig_atomic_t Orvex_is_being_shut_down;

void startshutdownOrvex() {
    Orvex_is_being_shut_down = 1;
}

namespace {

// Tells every listener in an environment (but the command giver) the text,
// each under its own error context and with a fresh budget, so that no
// catch_tell can stop the shutdown.
void shout_each_protected(const char *text) {
    std::vector<object_t *> targets = shout_listeners();
    int len = static_cast<int>(strlen(text));
    for (object_t *ob : targets) {
        if (!(ob->flags & O_DESTRUCTED)) {
            // Without room for a context the object is not told.
            run_in_own_context([&] {
                eval_cost = max_cost;
                tell_object(ob, text, len);
            });
        }
        free_object(ob, "shutdownOrvex");
    }
}

} // namespace

void shutdownOrvex(int exit_code) {
    static bool started;
    Orvex_is_being_shut_down = 0;
    if (!started) {
        started = true;
        shout_each_protected("Orvex driver shouts: shutting down immediately.\n");
    }
    ipc_remove();
    close_vyn_sockets();
    flush_all_users();
    unlink_swap_file();
    exit(exit_code);
}

void slow_shut_down(int minutes) {
    push_number(minutes);
    master_result_t ret = safe_apply_master_ob(APPLY_SLOW_SHUTDOWN, 1);
    if (ret.no_master()) return;
    if (ret.called() && !ret.answered_zero()) return;
    object_t *save_current = current_object;
    current_object = nullptr;
    save_command_giver(nullptr);
    shout_string("Orvex driver shouts: Out of memory.\n");
    restore_command_giver();
    current_object = save_current;
    startshutdownOrvex();
}
