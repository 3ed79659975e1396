// stand-in until objects, loading, destruction, heart beats, swapping and
// program replacement are built
#include "driver/errors.h"
#include "driver/object.h"
#include "interpreter/pending.h"

#define WEAK __attribute__((weak))

WEAK object_t *obj_list;
WEAK object_t *master_ob;
WEAK object_t *simul_efun_ob;
WEAK object_t *command_giver;
WEAK object_t *current_interactive;
WEAK int num_objects_this_thread;
WEAK object_t *restrict_destruct;
WEAK object_t *current_heart_beat;

// No object table yet: no name finds an object.
WEAK object_t *find_object(const char *) {
    return nullptr;
}
WEAK object_t *find_object2(const char *) {
    return nullptr;
}
WEAK int object_visible(object_t *) {
    return 1;
}
// Nothing is ever swapped out yet.
WEAK void load_ob_from_swap(object_t *ob) {
    ob->flags &= ~O_SWAPPED;
}
WEAK void unlink_swap_file() {}
WEAK int set_heart_beat(object_t *, int) {
    return 0;
}
WEAK int replace_program_pending(object_t *) {
    return 0;
}
