// Efuns of command verbs and living names: add_action, remove_action,
// query_verb, notify_fail, command, commands, enable_commands,
// disable_commands, living, set_living_name, find_living, find_player and
// named_livings.
#include <cstring>

#include "compiler/efun_table.h"
#include "base/errors.h"
#include "driver/living_names.h"
#include "values/object.h"
#include "driver/verbs.h"
#include "values/array.h"
#include "interpreter/frame.h"
#include "interpreter/upcalls.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

constexpr size_t MAX_COMMAND_LENGTH = 1000; // the buffer a command is copied into

// The action as commands() lists it: verb, flags, defining object (0 when
// it is hidden and hidden objects are not shown), function.
array_t *describe_action(const sentence_t *s, bool show_hidden) {
    array_t *a = allocate_empty_array(4);
    a->item[0] = svalue_t{T_STRING, STRING_SHARED, 0, {.string = ref_string(s->verb)}};
    a->item[1] = svalue_t{T_NUMBER, 0, 0, {.number = s->flags}};
    if (show_hidden || !(s->ob->flags & O_HIDDEN)) {
        s->ob->ref++;
        a->item[2] = svalue_t{T_OBJECT, 0, 0, {.ob = s->ob}};
    } else {
        a->item[2] = const0;
    }
    if (s->flags & SENT_FUNCTION)
        a->item[3] = svalue_t{T_STRING, STRING_CONSTANT, 0, {.string = "<function>"}};
    else
        a->item[3] = svalue_t{T_STRING, STRING_SHARED, 0, {.string = ref_string(s->function.s)}};
    return a;
}

// An action that commands() shows: a verb (not an input handler) of an
// object that still exists.
bool listed(const sentence_t *s) {
    return !(s->ob->flags & O_DESTRUCTED);
}

} // namespace

void f_add_action() {
    int flag = 0;
    if (st_num_arg == 3) {
        flag = sp->u.number & 3;
        pop_stack();
    }
    svalue_t *verb = sp, *fun = sp - 1;
    if (verb->type == T_ARRAY) {
        array_t *verbs = verb->u.arr;
        for (uint32_t i = 0; i < verbs->size; i++)
            if (verbs->item[i].type == T_STRING) add_action(fun, verbs->item[i].u.string, flag);
    } else {
        add_action(fun, verb->u.string, flag);
    }
    pop_2_elems();
}

void f_remove_action() {
    int removed = remove_action((sp - 1)->u.string, sp->u.string);
    pop_2_elems();
    push_number(removed);
}

void f_query_verb() {
    if (last_verb)
        push_shared_string(last_verb);
    else
        push_number(0);
}

void f_notify_fail() {
    set_notify_fail_message(sp);
    pop_stack();
}

// command(cmd): the budget spent when an action accepted the line, else 0.
void f_command() {
    int spent = 0;
    if (current_object && !(current_object->flags & O_DESTRUCTED)) {
        size_t len = SVALUE_STRLEN(sp);
        if (len >= MAX_COMMAND_LENGTH) error("Too long command.\n");
        char buff[MAX_COMMAND_LENGTH];
        memcpy(buff, sp->u.string, len + 1);
        int32_t before = eval_cost;
        if (parse_command(buff, current_object)) spent = before - eval_cost;
    }
    pop_stack();
    push_number(spent);
}

// An object hidden from the current object is never handed out: such an
// action shows 0 as its object. Whether hidden objects are shown is asked
// once, before the walks, since the master's code may change the actions.
void f_commands() {
    bool show_hidden = true;
    for (const sentence_t *s = current_object->sent(); s && s->verb; s = s->next) {
        if (listed(s) && (s->ob->flags & O_HIDDEN)) {
            show_hidden = object_visible(s->ob);
            break;
        }
    }
    int n = 0;
    int limit = array_size_limit();
    for (const sentence_t *s = current_object->sent(); s && s->verb && n < limit; s = s->next)
        if (listed(s)) n++;
    array_t *list = allocate_empty_array(n);
    int i = 0;
    for (const sentence_t *s = current_object->sent(); s && s->verb && i < n; s = s->next) {
        if (!listed(s)) continue;
        list->item[i++] = svalue_t{T_ARRAY, 0, 0, {.arr = describe_action(s, show_hidden)}};
    }
    push_refed_array(list);
}

void f_enable_commands() {
    enable_commands(1);
}

void f_disable_commands() {
    enable_commands(0);
}

void f_living() {
    int alive = sp->type == T_OBJECT && (sp->u.ob->flags & O_ENABLE_COMMANDS) ? 1 : 0;
    pop_stack();
    push_number(alive);
}

void f_set_living_name() {
    set_living_name(current_object, sp->u.string);
    pop_stack();
}

void f_find_living() {
    object_t *ob = find_living_object(sp->u.string, 0);
    pop_stack();
    push_object_or_zero(ob);
}

void f_find_player() {
    object_t *ob = find_living_object(sp->u.string, 1);
    pop_stack();
    push_object_or_zero(ob);
}

void f_named_livings() {
    push_refed_array(named_livings());
}
