// Applies called from the network code. The object is held across the call
// so that it can still be asked afterwards whether it holds the record,
// whatever the call did (destruct, exec, remove_interactive).
#include "net/user_apply.h"

#include "driver/command_giver.h"
#include "values/object.h"
#include "interpreter/apply.h"
#include "net/user_table.h"

namespace {

struct object_hold {
    object_t *ob;
    explicit object_hold(object_t *o) : ob(o) { ob->ref++; }
    ~object_hold() { free_object(ob, "apply_in_user"); }
    object_hold(const object_hold &) = delete;
    object_hold &operator=(const object_hold &) = delete;
};

} // namespace

bool apply_in_user(interactive_t *ip, const char *fun, int num_arg, svalue_t **result) {
    object_hold hold(ip->ob);
    object_t *ob = hold.ob;
    // An error unwinds the command-giver stack through its context.
    save_command_giver(ob);
    svalue_t *r = apply(fun, ob, num_arg, ORIGIN_DRIVER);
    restore_command_giver();
    if (result) *result = r;
    return !(ob->flags & O_DESTRUCTED) && ob->interactive() == ip;
}
