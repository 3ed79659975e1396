// The object dump: one line per object, newest first, with its estimated
// size, reference count, heart beat, environment and swap state.
#include "driver/object_dump.h"

#include <cstdio>

#include "base/errors.h"
#include "base/scope_guard.h"
#include "compiler/program.h"
#include "driver/data_size.h"
#include "driver/destruct.h"
#include "driver/paths.h"
#include "interpreter/frame.h"
#include "values/object.h"

namespace {

// The bytes an object accounts for: its variables and record, and its
// program unless that is shared with the clones' blueprint.
int object_size(const object_t *ob) {
    int size = data_size(const_cast<object_t *>(ob)) + static_cast<int>(sizeof(object_t));
    if (ob->prog && (ob->prog->ref == 1 || !(ob->flags & O_CLONE))) size += ob->prog->total_size;
    return size;
}

const char *swap_state(const object_t *ob) {
    if (ob->flags & O_SWAPPED) return "SWAPPED(out)";
    if (ob->swap_num != -1) return "SWAPPED(in)";
    return "";
}

} // namespace

void dumpstat(const char *file) {
    const char *path = check_valid_path(file, current_object, "dumpallobj", 1);
    if (!path) error("Invalid path '/%s' for writing.\n", file[0] == '/' ? file + 1 : file);
    FILE *f = fopen(path, "w");
    if (!f) error("Unable to open '/%s' for writing.\n", path);
    scope_guard close_at_end([f] { fclose(f); });
    // The master is asked once, before the walk: its code may change the
    // object list.
    bool any_hidden = false;
    for (object_t *ob = obj_list; ob && !any_hidden; ob = ob->next_all)
        any_hidden = ob->flags & O_HIDDEN;
    bool show_hidden = any_hidden && valid_hide(current_object);
    for (object_t *ob = obj_list; ob; ob = ob->next_all) {
        if ((ob->flags & O_HIDDEN) && !show_hidden) continue;
        fprintf(f, "%-20s %i ref %2d %s %s (%d) %s\n", ob->name, object_size(ob),
                static_cast<int>(ob->ref), (ob->flags & O_HEART_BEAT) ? "HB" : "  ",
                ob->super ? ob->super->name : "--", 0, swap_state(ob));
    }
}
