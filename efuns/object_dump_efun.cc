// The dumpallobj efun: the object dump into a file, "/OBJ_DUMP" by default.
#include "driver/object_dump.h"

#include "compiler/efun_table.h"
#include "interpreter/frame.h"
#include "values/value_stack.h"

void f_dumpallobj() {
    if (st_num_arg == 0) {
        dumpstat("/OBJ_DUMP");
        return;
    }
    dumpstat(sp->u.string);
    pop_stack();
}
