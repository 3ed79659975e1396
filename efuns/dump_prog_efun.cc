// The dump_prog efun: an object's program described in a file, with its
// disassembly and line tables on request; "/PROG_DUMP" by default.
#include "efuns/dump_prog.h"

#include <cstdio>

#include "base/errors.h"
#include "base/scope_guard.h"
#include "compiler/efun_table.h"
#include "compiler/program.h"
#include "compiler/program_dump.h"
#include "driver/paths.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/upcalls.h"
#include "values/object.h"
#include "values/value_stack.h"

void dump_prog(program_t *prog, const char *file, int flags) {
    // The master's answers may run any code: the program stays while it is
    // being judged and written.
    reference_prog(prog, "dump_prog");
    scope_guard release([prog] { free_prog(prog, 1); });
    if (!check_valid_path(prog->name, current_object, "dump_prog", 0))
        error("Invalid path '/%s' for reading.\n", prog->name);
    const char *path = check_valid_path(file, current_object, "dumpallobj", 1);
    if (!path) error("Invalid path '%s' for writing.\n", file);
    FILE *f = fopen(path, "w");
    if (!f) error("Unable to open '/%s' for writing.\n", path);
    scope_guard close_at_end([f] { fclose(f); });
    write_program_dump(f, prog, flags);
}

// dump_prog(ob, flags = 0, file = "/PROG_DUMP"): a third argument that is
// not a string leaves the default file.
void f_dump_prog() {
    svalue_t *args = sp - st_num_arg + 1;
    int flags = 0;
    const char *file = "/PROG_DUMP";
    if (st_num_arg >= 2) {
        if (args[1].type != T_NUMBER) bad_argument(&args[1], T_NUMBER, 2, F_DUMP_PROG);
        flags = args[1].u.number;
    }
    if (st_num_arg >= 3 && args[2].type == T_STRING) file = args[2].u.string;
    object_t *ob = args[0].u.ob;
    // Swapping is invisible to scripts: a swapped-out program comes back.
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    if (!ob->prog) error("No program for object.\n");
    dump_prog(ob->prog, file, flags);
    pop_n_elems(st_num_arg);
}
