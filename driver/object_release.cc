// Freeing a destructed object record once nothing references it: what the
// record holds of the driver (program, swap slot, names, the dangling list)
// goes first, then the record itself.
#include <cinttypes>

#include "base/errors.h"
#include "compiler/program.h"
#include "driver/destruct.h"
#include "driver/object_table.h"
#include "driver/swap.h"
#include "values/object.h"
#include "values/stralloc.h"
#include "values/upcalls.h"

void dealloc_object(object_t *ob, const char *tag) {
    if (!(ob->flags & O_DESTRUCTED))
        fatal("FATAL: Object 0x%" PRIxPTR " /%s ref count 0, but not destructed (from %s).\n",
              reinterpret_cast<uintptr_t>(ob), ob->name, tag);
    if (ob->interactive()) fatal("Tried to free an interactive object.\n");

    if (ob->swap_num != -1) remove_swap_file(ob);
    if (ob->prog) {
        free_prog(ob->prog, 1);
        ob->prog = nullptr;
    }
    if (ob->aux) {
        free_object_name(ob->aux->replaced_program);
        ob->aux->replaced_program = nullptr;
    }
    if (ob->privs) free_string(ob->privs);
    ob->privs = nullptr;
    if (ob->name) {
        if (lookup_object_hash(ob->name) == ob)
            fatal("Freeing object /%s but name still in name table", ob->name);
        set_object_name(ob, nullptr);
    }

    for (object_t **link = &obj_list_dangling; *link; link = &(*link)->next_all) {
        if (*link == ob) {
            *link = ob->next_all;
            tot_dangling_object--;
            break;
        }
    }
    release_object_record(ob);
}
