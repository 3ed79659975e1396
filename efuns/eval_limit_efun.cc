// The set_eval_limit efun (also eval_cost, max_eval_cost and
// reset_eval_cost): reads and changes the evaluation budget.
#include "compiler/efun_table.h"
#include "interpreter/frame.h"
#include "interpreter/value_stack.h"

void f_set_eval_limit() {
    int32_t n = sp->u.number;
    switch (n) {
    case 0: // a fresh budget for the running execution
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
        max_cost = n;
        break;
    }
}
