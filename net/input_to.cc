// input_to and get_char: one pending handler per connection, for the
// command giver's next line or keystroke.
#include "net/input_to.h"

#include <cstring>

#include "values/object.h"
#include "base/xalloc.h"
#include "interpreter/frame.h"
#include "interpreter/upcalls.h"
#include "values/funptr.h"
#include "values/stralloc.h"
#include "net/user_table.h"
#include "net/telnet.h"

namespace {

void release_values(int num_arg, svalue_t *args) {
    for (int i = 0; i < num_arg; i++)
        free_svalue(&args[i], "input_to");
}

// The handler is attached before its function, object and carried values are filled in, so a
// refusal by set_call leaves only the bare sentence and the arguments to release.
int register_handler(svalue_t *fun, int flags, int num_arg, svalue_t *args) {
    if (!command_giver || (command_giver->flags & O_DESTRUCTED) || !current_object) {
        release_values(num_arg, args);
        return 0;
    }
    sentence_t *s = alloc_sentence();
    if (!set_call(command_giver, s, flags)) {
        free_sentence(s);
        release_values(num_arg, args);
        return 0;
    }
    interactive_t *ip = command_giver->interactive();
    if (num_arg > 0) {
        ip->carryover =
            static_cast<svalue_t *>(xalloc(static_cast<size_t>(num_arg) * sizeof *args));
        // A raw copy moves the values: their references now belong to the connection record, so
        // the originals at args must not be freed as well.
        memcpy(ip->carryover, args, static_cast<size_t>(num_arg) * sizeof *args);
        ip->num_carry = num_arg;
    }
    if (fun->type == T_STRING) {
        s->function.s = make_shared_string(fun->u.string);
        s->flags = 0;
    } else {
        s->function.f = fun->u.fp;
        // The sentence needs its own reference, which free_sentence drops when SENT_FUNCTION is
        // set.
        fun->u.fp->hdr.ref++;
        s->flags = SENT_FUNCTION;
    }
    s->ob = current_object;
    // This reference keeps the object's memory valid while the handler waits.
    current_object->ref++;
    return 1;
}

} // namespace

int set_call(object_t *ob, sentence_t *sent, int flags) {
    // The refusal comes before any flag or telnet mode changes, so a handler already waiting keeps
    // its settings.
    if (!ob || !sent || !ob->interactive() || ob->interactive()->input_to) return 0;
    interactive_t *ip = ob->interactive();
    ip->input_to = sent;
    ip->iflags |= flags & (I_NO_ECHO | I_NO_ESCAPE | I_SINGLE_CHAR);
    if (flags & I_NO_ECHO) send_telnet(ip, telnet_yes_echo);
    if (flags & I_SINGLE_CHAR) set_charmode(ip);
    return 1;
}

int input_to(svalue_t *fun, int flag, int num_arg, svalue_t *args) {
    // Masking the bit keeps a caller's flag from turning a line request into character mode.
    return register_handler(fun, flag & ~I_SINGLE_CHAR, num_arg, args);
}

int get_char(svalue_t *fun, int flag, int num_arg, svalue_t *args) {
    return register_handler(fun, flag | I_SINGLE_CHAR, num_arg, args);
}
