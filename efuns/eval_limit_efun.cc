// The set_eval_limit efun (also eval_cost, max_eval_cost and
// reset_eval_cost): reads and changes the evaluation budget.
#include "compiler/efun_table.h"
#include "base/errors.h"
#include "driver/master.h"
#include "values/object.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "values/value_stack.h"

namespace {

// Reading the budget is open to all; refilling or changing it would let any
// object switch off the runaway protection of the whole driver, so only the
// master and the simul_efun object (through which a mudlib grants it) may.
void require_privilege() {
    if (current_object && (current_object == master_ob || current_object == simul_efun_ob))
        return;
    error("Only the master and the simul_efun object may change the evaluation budget.\n");
}

} // namespace

void f_set_eval_limit() {
    int32_t n = sp->u.number;
    switch (n) {
    case 0: // a fresh budget for the running execution
        require_privilege();
        eval_cost = max_cost;
        sp->u.number = max_cost;
        break;
    case 1:
        sp->u.number = max_cost;
        break;
    case -1:
        sp->u.number = eval_cost;
        break;
    default: // from the next execution on
        // A limit below 1 would never run out.
        if (n < 0) bad_arg(1, F_SET_EVAL_LIMIT);
        require_privilege();
        max_cost = n;
        break;
    }
}
