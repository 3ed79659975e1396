// The shutdown efun: ends the process with the given exit status.
#include "compiler/efun_table.h"
#include "driver/shutdown.h"
#include "interpreter/frame.h"
#include "values/value_stack.h"
#include "base/errors.h"

void f_shutdown() {
    int exit_code = 0;
    if (st_num_arg) {
        exit_code = sp->u.number;
        pop_stack();
    }
    shutdownOrvex(exit_code);
}
