// Environments and inventories: present, first_inventory, move_object and
// the listing of live objects.
#include "driver/environment.h"

#include <cctype>
#include <cstring>
#include <string>

#include "driver/command_giver.h"
#include "driver/destruct.h"
#include "base/errors.h"
#include "values/object.h"
#include "driver/verbs.h"
#include "interpreter/apply.h"
#include "interpreter/frame.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// A result of id other than none or the number 0 is a match.
bool accepted(const svalue_t *ret) {
    return ret && !(ret->type == T_NUMBER && ret->u.number == 0);
}

// Splits "id n" into the id and n; without a trailing number after a blank,
// the whole text is the id and n is 1.
int split_count(const char *str, std::string &id) {
    size_t len = strlen(str);
    size_t digits = len;
    while (digits > 0 && isdigit(static_cast<unsigned char>(str[digits - 1])))
        digits--;
    if (digits == len || digits == 0 || str[digits - 1] != ' ') {
        id.assign(str, len);
        return 1;
    }
    id.assign(str, digits - 1);
    long n = 0;
    for (size_t i = digits; i < len && n < 1000000000L; i++)
        n = n * 10 + (str[i] - '0'); // a larger count matches nothing anyway
    return n < 1 ? 1 : static_cast<int>(n > 1000000000L ? 1000000000L : n);
}

void remove_sent_between(object_t *a, object_t *b) {
    remove_sent(a, b);
    remove_sent(b, a);
}

} // namespace

object_t *object_present2(const char *str, object_t *inv) {
    std::string id;
    int wanted = split_count(str, id);
    int count = 0;
    for (object_t *ob = inv; ob; ob = ob->next_inv) {
        copy_and_push_string(id.c_str());
        svalue_t *ret = apply("id", ob, 1, ORIGIN_DRIVER);
        if (ob->flags & O_DESTRUCTED) return nullptr;
        if (accepted(ret) && ++count == wanted) return ob;
    }
    return nullptr;
}

object_t *object_present(svalue_t *v, object_t *ob) {
    bool wide = !ob;
    if (wide) ob = current_object;
    if (ob->flags & O_DESTRUCTED) return nullptr;

    if (v->type == T_OBJECT) {
        object_t *what = v->u.ob;
        if (!wide) return what->super == ob ? what : nullptr;
        if (what->super == ob || (what->super && what->super == ob->super)) return what;
        return nullptr;
    }

    if (object_t *found = object_present2(v->u.string, ob->contains)) return found;
    if (!wide || !ob->super) return nullptr;
    object_t *env = ob->super;
    push_svalue(v);
    svalue_t *ret = apply("id", env, 1, ORIGIN_DRIVER);
    if (env->flags & O_DESTRUCTED) return nullptr;
    if (accepted(ret)) return env;
    return object_present2(v->u.string, env->contains);
}

object_t *first_visible(object_t *ob) {
    // Whether hidden objects are visible depends only on the current object,
    // so the master is asked at most once, at the first hidden object.
    int see_hidden = -1;
    for (; ob; ob = ob->next_inv) {
        if (!(ob->flags & O_HIDDEN)) return ob;
        if (see_hidden < 0) see_hidden = object_visible(ob);
        if (see_hidden) return ob;
    }
    return nullptr;
}

object_t *first_inventory(object_t *ob) {
    return first_visible(ob->contains);
}

void leave_environment(object_t *ob) {
    object_t *env = ob->super;
    remove_sent_between(env, ob);
    bool found = false;
    for (object_t **link = &env->contains; *link;) {
        object_t *o = *link;
        if (o == ob) {
            *link = ob->next_inv;
            found = true;
            continue;
        }
        remove_sent_between(o, ob);
        link = &o->next_inv;
    }
    if (!found) fatal("Failed to find object /%s in super list of /%s.\n", ob->name, env->name);
    ob->next_inv = nullptr;
    ob->super = nullptr;
}

void move_object(object_t *item, object_t *dest) {
    save_command_giver(command_giver);
    // An item with an empty inventory can contain nothing but itself, so
    // the walk up from dest (as long as the tree is deep) is spared then.
    if (dest == item) error("Can't move object inside itself.\n");
    if (item->contains)
        for (object_t *o = dest->super; o; o = o->super)
            if (o == item) error("Can't move object inside itself.\n");
    if (item->shadowing()) error("Can't move an object that is shadowing.\n");
    if (item->super) leave_environment(item);
    item->next_inv = dest->contains;
    dest->contains = item;
    item->super = dest;
    setup_new_commands(dest, item);
    restore_command_giver();
}

void get_objects(object_t ***list, int *size, get_objects_fn callback, void *data) {
    bool list_hidden = num_hidden == 0 || (current_object && (current_object->flags & O_HIDDEN)) ||
                       valid_hide(current_object);
    int room = 0;
    for (object_t *ob = obj_list; ob; ob = ob->next_all)
        if (list_hidden || !(ob->flags & O_HIDDEN)) room++;
    char *block = int_new_string(static_cast<size_t>(room + 1) * sizeof(object_t *));
    push_malloced_string(block);
    auto **objects = reinterpret_cast<object_t **>(block);
    int n = 0;
    for (object_t *ob = obj_list; ob && n < room; ob = ob->next_all) {
        if (!list_hidden && (ob->flags & O_HIDDEN)) continue;
        if (callback && !callback(ob, data)) continue;
        objects[n++] = ob;
    }
    *list = objects;
    *size = n;
}
