// Efuns of the command giver and of text delivery: this_player, write,
// tell_object, say, shout, tell_room and message.
#include "compiler/efun_table.h"
#include "driver/command_giver.h"
#include "driver/destruct.h"
#include "base/errors.h"
#include "driver/load_object.h"
#include "values/object.h"
#include "values/array.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/upcalls.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// An exclusion argument as an array: an object becomes a one-element array
// (replacing the argument in its slot), an array is used as it is, anything
// else excludes nothing.
array_t *exclusion(svalue_t *arg) {
    if (arg->type == T_ARRAY) return arg->u.arr;
    if (arg->type != T_OBJECT) return nullptr;
    array_t *one = allocate_empty_array(1);
    one->item[0] = *arg; // the slot's reference moves into the array
    *arg = svalue_t{T_ARRAY, 0, 0, {.arr = one}};
    return one;
}

} // namespace

// this_player(flag): the command giver, or with a flag the current
// interactive user; 0 when there is none, the undefined zero when it is
// destructed.
void f_this_player() {
    object_t *ob = sp->u.number ? current_interactive : command_giver;
    pop_stack();
    push_object_or_zero(ob);
}

void f_write() {
    do_write(sp);
    pop_stack();
}

void f_tell_object() {
    object_t *ob = (sp - 1)->type == T_OBJECT ? (sp - 1)->u.ob : nullptr;
    tell_object(ob, sp->u.string, static_cast<int>(SVALUE_STRLEN(sp)));
    pop_2_elems();
}

// say(msg, [exclude])
void f_say() {
    int num_arg = st_num_arg; // the calls below run efuns of their own
    array_t *avoid = num_arg == 2 ? exclusion(sp) : nullptr;
    svalue_t *msg = sp - num_arg + 1;
    say(msg, avoid);
    pop_n_elems(num_arg);
}

void f_shout() {
    shout_string(sp->u.string);
    pop_stack();
}

// tell_room(room, msg, [exclude]): a room given by name is found (loaded).
void f_tell_room() {
    int num_arg = st_num_arg; // the calls below run efuns of their own
    svalue_t *arg = sp - num_arg + 1;
    array_t *avoid = num_arg == 3 ? exclusion(sp) : nullptr;
    object_t *room;
    if (arg[0].type == T_OBJECT) {
        room = arg[0].u.ob;
    } else {
        room = find_object(arg[0].u.string);
        if (!room || !object_visible(room)) error("Bad argument 1 to tell_room()\n");
    }
    tell_room(room, &arg[1], avoid);
    pop_n_elems(num_arg);
}

// message(class, msg, target, [exclude]); target 0 sends msg, which must
// be a string, straight to the command giver's connection. Without a
// command giver (a call-out, a heart beat) nobody is addressed and nothing
// is sent.
void f_message() {
    int num_arg = st_num_arg; // the calls below run efuns of their own
    svalue_t *arg = sp - num_arg + 1;
    svalue_t *target = &arg[2];
    if (target->type == T_NUMBER && target->u.number == 0) {
        if (arg[1].type != T_STRING) bad_argument(&arg[1], T_STRING, 2, F_MESSAGE);
        check_legal_string(arg[1].u.string);
        if (command_giver)
            add_message(command_giver, arg[1].u.string, static_cast<int>(SVALUE_STRLEN(&arg[1])));
        pop_n_elems(num_arg);
        return;
    }
    if (!(target->type & (T_OBJECT | T_STRING | T_ARRAY)))
        bad_argument(target, T_OBJECT | T_STRING | T_ARRAY, 3, F_MESSAGE);
    array_t *exclude = num_arg == 4 ? exclusion(&arg[3]) : nullptr;
    array_t *scope;
    if (target->type == T_ARRAY) {
        scope = target->u.arr;
    } else {
        scope = allocate_empty_array(1);
        scope->item[0] = *target; // the slot's reference moves into the array
        *target = svalue_t{T_ARRAY, 0, 0, {.arr = scope}};
    }
    do_message(&arg[0], &arg[1], scope, exclude, 1);
    pop_n_elems(num_arg);
}
