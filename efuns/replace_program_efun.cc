// replace_program(name): the current object asks that the inherited program
// of that name become its program at the start of the next main-loop pass.
#include <string>

#include "base/errors.h"
#include "compiler/efun_table.h"
#include "driver/replace_program.h"
#include "interpreter/frame.h"
#include "interpreter/upcalls.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

void f_replace_program() {
    object_t *ob = current_object;
    if (!ob) error("replace_program called with no current object\n");
    if (ob == simul_efun_ob) error("replace_program on simul_efun object\n");
    // Pointers into the program would keep code that is about to go.
    if (ob->prog->func_ref > 0) error("cannot replace a program with function references.\n");

    std::string name(sp->u.string, SVALUE_STRLEN(sp));
    if (name.size() < 2 || name.compare(name.size() - 2, 2, ".c") != 0) name += ".c";
    if (name[0] == '/') name.erase(0, 1);
    uint32_t offset = 0;
    program_t *new_prog = search_inherited(name.c_str(), ob->prog, &offset);
    if (!new_prog) error("program to replace the current with has to be inherited\n");
    request_replace_program(ob, new_prog, offset);
    pop_stack();
}
