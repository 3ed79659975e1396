// The command-giver stack and text delivery to objects (catch_tell), with the
// text of values for write.
#include "driver/command_giver.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "interpreter/error_context.h"
#include "values/object.h"
#include "driver/object_table.h"
#include "interpreter/upcalls.h"
#include "interpreter/frame.h"
#include "values/stralloc.h"
#include "values/value_stack.h"
#include "interpreter/apply.h"

object_t *command_giver;
object_t *current_interactive;
object_t *command_giver_stack[CG_STACK_SIZE + 1];
int cgsp;

// ==== The command-giver stack ====

void save_command_giver(object_t *ob) {
    if (cgsp >= CG_STACK_SIZE) fatal("command_giver stack overflow");
    command_giver_stack[++cgsp] = command_giver; // keeps command_giver's reference
    command_giver = ob;
    if (ob) ob->ref++;
}

void restore_command_giver() {
    if (cgsp <= 0) fatal("command_giver stack underflow");
    if (command_giver) free_object(command_giver, "restore_command_giver");
    command_giver = command_giver_stack[cgsp];
    command_giver_stack[cgsp--] = nullptr;
}

void set_command_giver(object_t *ob) {
    if (ob) ob->ref++;
    if (command_giver) free_object(command_giver, "set_command_giver");
    command_giver = ob;
}

// ==== Delivery ====

void tell_npc(object_t *ob, const char *str) {
    copy_and_push_string(str);
    apply("catch_tell", ob, 1, ORIGIN_DRIVER);
}

void tell_object(object_t *ob, const char *str, int len) {
    if (!ob || (ob->flags & O_DESTRUCTED)) {
        add_message(nullptr, str, len);
        return;
    }
    tell_npc(ob, str);
}

void shout_string(const char *str) {
    check_legal_string(str);
    // The listeners are taken first: a catch_tell may destruct objects and
    // change obj_list under the walk.
    std::vector<object_t *> targets;
    for (object_t *ob = obj_list; ob; ob = ob->next_all) {
        if (!(ob->flags & O_ENABLE_COMMANDS) || !ob->super || ob == command_giver) continue;
        ob->ref++;
        targets.push_back(ob);
    }
    int len = static_cast<int>(strlen(str));
    size_t i = 0;
    try {
        for (; i < targets.size(); i++) {
            if (!(targets[i]->flags & O_DESTRUCTED)) tell_object(targets[i], str, len);
            free_object(targets[i], "shout_string");
        }
    } catch (const error_unwind &) {
        for (; i < targets.size(); i++)
            free_object(targets[i], "shout_string");
        throw;
    }
}

void do_write(svalue_t *arg) {
    object_t *target = command_giver;
    if (!target && current_object && current_object->shadowing) target = current_object;
    if (!target) {
        print_svalue(arg); // to the standard error stream
        return;
    }
    while (target->shadowing)
        target = target->shadowing;
    save_command_giver(target);
    print_svalue(arg);
    restore_command_giver();
}

void print_svalue(svalue_t *arg) {
    // Big enough for any number, float or object name.
    char buf[OBJECT_NAME_BUFFER_SIZE + 64];
    const char *text = buf;
    if (!arg) {
        text = "<NULL>";
    } else {
        switch (arg->type) {
        case T_NUMBER:
            snprintf(buf, sizeof buf, "%d", arg->u.number);
            break;
        case T_STRING:
            check_legal_string(arg->u.string);
            tell_object(command_giver, arg->u.string, static_cast<int>(SVALUE_STRLEN(arg)));
            return;
        case T_REAL:
            snprintf(buf, sizeof buf, "%f", static_cast<double>(arg->u.real));
            break;
        case T_OBJECT:
            if (arg->u.ob->flags & O_DESTRUCTED)
                text = "0";
            else
                snprintf(buf, sizeof buf, "OBJ(/%s)", arg->u.ob->name);
            break;
        case T_ARRAY:
            text = "<ARRAY>";
            break;
        case T_MAPPING:
            text = "<MAPPING>";
            break;
        case T_FUNCTION:
            text = "<FUNCTION>";
            break;
        case T_BUFFER:
            text = "<BUFFER>";
            break;
        default:
            text = "<UNKNOWN>";
            break;
        }
    }
    tell_object(command_giver, text, static_cast<int>(strlen(text)));
}
