// Text delivery to objects through catch_tell and receive_message: write,
// tell_object, say, tell_room, shout and message.
#include "driver/text_delivery.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "compiler/efun_table.h"
#include "driver/command_giver.h"
#include "driver/destruct.h"
#include "base/errors.h"
#include "driver/load_object.h"
#include "values/object.h"
#include "driver/object_table.h"
#include "driver/upcalls.h"
#include "interpreter/upcalls.h"
#include "interpreter/apply.h"
#include "values/array.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// Compares by object pointer. A null arr excludes nobody, so callers pass their optional list
// straight through.
bool in_array(const array_t *arr, const object_t *ob) {
    if (!arr) return false;
    for (uint32_t i = 0; i < arr->size; i++)
        if (arr->item[i].type == T_OBJECT && arr->item[i].u.ob == ob) return true;
    return false;
}

void send_say(object_t *ob, const char *text, int len, const array_t *avoid) {
    if (!in_array(avoid, ob)) tell_object(ob, text, len);
}

// Tells every listener of the inventory chain from `first` (but `skip`);
// the walk ends at an object that its own catch_tell destructed.
void say_to_chain(object_t *first, const object_t *skip, const char *text, int len,
                  const array_t *avoid) {
    for (object_t *ob = first; ob; ob = ob->next_inv) {
        // The chain of an environment also holds the speaker, which is passed as skip so that it
        // does not hear its own words.
        if (ob == skip || !is_listener(ob)) continue;
        send_say(ob, text, len, avoid);
        if (ob->flags & O_DESTRUCTED) break;
    }
}

} // namespace

bool is_listener(const object_t *ob) {
    return (ob->flags & O_ENABLE_COMMANDS) || ob->interactive();
}

// ==== catch_tell ====

void tell_npc(object_t *ob, const char *str) {
    // The apply gets its own copy because str may point into a caller's local buffer, as it does
    // when tell_room formats a number.
    copy_and_push_string(str);
    apply("catch_tell", ob, 1, ORIGIN_DRIVER);
}

// A null ob is a normal case: print_svalue passes command_giver unchecked and relies on this
// branch when there is none.
void tell_object(object_t *ob, const char *str, int len) {
    if (!ob || (ob->flags & O_DESTRUCTED)) {
        add_message(nullptr, str, len);
        return;
    }
    // len matters only to add_message above; on this path the text runs to its terminating zero.
    tell_npc(ob, str);
}

std::vector<object_t *> shout_listeners() {
    std::vector<object_t *> targets;
    for (object_t *ob = obj_list; ob; ob = ob->next_all) {
        if (!(ob->flags & O_ENABLE_COMMANDS) || !ob->super || ob == command_giver) continue;
        // The reference keeps the object's memory valid even if an earlier listener's catch_tell
        // destructs it; shout_string gives it back.
        ob->ref++;
        targets.push_back(ob);
    }
    return targets;
}

void shout_string(const char *str) {
    // Checked before any reference is taken, so an error raised here leaves nothing to release.
    check_legal_string(str);
    std::vector<object_t *> targets = shout_listeners();
    int len = static_cast<int>(strlen(str));
    // Declared outside the try block so that the handler knows how far the loop came.
    size_t i = 0;
    try {
        for (; i < targets.size(); i++) {
            // A target destructed since the list was taken is skipped, as tell_object would send
            // its text to the standard error stream; its reference is still released.
            if (!(targets[i]->flags & O_DESTRUCTED)) tell_object(targets[i], str, len);
            free_object(targets[i], "shout_string");
        }
    } catch (const error_unwind &) {
        // Starts at i itself, whose release the error skipped. With five targets and an error
        // while telling index 2, indexes 0 and 1 are already released and this loop releases 2, 3
        // and 4.
        for (; i < targets.size(); i++)
            free_object(targets[i], "shout_string");
        throw;
    }
}

void do_write(svalue_t *arg) {
    object_t *target = command_giver;
    if (!target && current_object && current_object->shadowing()) target = current_object;
    if (!target) {
        print_svalue(arg); // to the standard error stream
        return;
    }
    // Follows the chain of shadows down to the object that shadows nothing, which receives the
    // text.
    while (target->shadowing())
        target = target->shadowing();
    // print_svalue has no target parameter and writes to command_giver, so the target takes that
    // place for the call.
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
        // A string is sent directly, whatever its length, and returns before the common send
        // below; only the formatted types go through buf.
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

// ==== say and tell_room ====

void say(svalue_t *v, array_t *avoid) {
    const char *text = v->u.string;
    check_legal_string(text);
    int len = static_cast<int>(SVALUE_STRLEN(v));
    // A listening current object becomes the command giver while the text is delivered; otherwise
    // the existing one, possibly null, is kept. The origin below is read after this change, so it
    // falls back to the current object only when both fail.
    save_command_giver(is_listener(current_object) ? current_object : command_giver);
    object_t *origin = command_giver ? command_giver : current_object;
    if (object_t *env = origin->super) {
        if (is_listener(env)) send_say(env, text, len, avoid);
        say_to_chain(env->contains, origin, text, len, avoid);
    }
    // Without an environment this is the only delivery. No skip is needed, since the origin is not
    // in its own inventory.
    say_to_chain(origin->contains, nullptr, text, len, avoid);
    restore_command_giver();
}

void tell_room(object_t *room, svalue_t *v, array_t *avoid) {
    char buf[OBJECT_NAME_BUFFER_SIZE + 64];
    const char *text = buf;
    switch (v->type) {
    case T_NUMBER:
        snprintf(buf, sizeof buf, "%d", v->u.number);
        break;
    case T_STRING:
        text = v->u.string;
        check_legal_string(text);
        break;
    case T_OBJECT:
        snprintf(buf, sizeof buf, "%s", v->u.ob->name);
        break;
    case T_REAL:
        snprintf(buf, sizeof buf, "%f", static_cast<double>(v->u.real));
        break;
    default:
        bad_argument(v, T_STRING | T_OBJECT | T_NUMBER | T_REAL, 2, F_TELL_ROOM);
    }
    int len = static_cast<int>(strlen(text));
    for (object_t *ob = room->contains; ob; ob = ob->next_inv) {
        if (!is_listener(ob) || in_array(avoid, ob)) continue;
        // For an object that is not destructed both branches end in catch_tell.
        if (ob->interactive())
            tell_object(ob, text, len);
        else
            tell_npc(ob, text);
        if (ob->flags & O_DESTRUCTED) break;
    }
}

// ==== message ====

namespace {

void receive_message(object_t *ob, svalue_t *msg_class, svalue_t *msg, const array_t *exclude) {
    if (in_array(exclude, ob)) return;
    // Makes sure of room for both arguments before either is pushed.
    check_stack(2);
    push_svalue(msg_class);
    push_svalue(msg);
    apply("receive_message", ob, 2, ORIGIN_DRIVER);
}

} // namespace

void do_message(svalue_t *msg_class, svalue_t *msg, array_t *scope, array_t *exclude, int recurse) {
    for (uint32_t i = 0; i < scope->size; i++) {
        svalue_t *item = &scope->item[i];
        object_t *ob;
        if (item->type == T_OBJECT) {
            ob = item->u.ob;
        } else if (item->type == T_STRING) {
            // Only a target given by name is tested for visibility; an object passed directly in
            // scope is not.
            ob = find_object(item->u.string);
            if (!ob || !object_visible(ob)) continue;
        } else {
            continue;
        }
        // Tested at each step, because a receive_message call for an earlier target may have
        // destructed this one.
        if (ob->flags & O_DESTRUCTED) continue;
        // A target that listens gets the message itself and its contents do not, even with recurse
        // set.
        if (is_listener(ob)) {
            receive_message(ob, msg_class, msg, exclude);
        } else if (recurse) {
            // One level down, hidden objects included; an object that its
            // call destructed has left the chain, and the walk ends there.
            for (object_t *o = ob->contains; o; o = o->next_inv)
                if (is_listener(o)) receive_message(o, msg_class, msg, exclude);
        }
    }
}
