// The efuns that list objects of the object list: children, livings and
// objects. Each collects through get_objects, which leaves out the hidden
// objects that the current object may not see.
#include <cstring>

#include "compiler/efun_table.h"
#include "driver/environment.h"
#include "driver/object_table.h"
#include "interpreter/apply.h"
#include "interpreter/frame.h"
#include "values/array.h"
#include "values/object.h"
#include "values/upcalls.h"
#include "values/value_stack.h"

namespace {

// The first n objects of list as an array, each with a reference.
array_t *object_array(object_t **list, int n) {
    array_t *a = allocate_empty_array(n);
    for (int i = 0; i < n; i++) {
        list[i]->ref++;
        a->item[i] = svalue_t{T_OBJECT, 0, 0, {.ob = list[i]}};
    }
    return a;
}

// The collected list (on the stack top) becomes the array of its first
// objects, no more than an array may hold.
void replace_list_with_array(object_t **list, int n) {
    int limit = array_size_limit();
    array_t *a = object_array(list, n < limit ? n : limit);
    pop_stack();
    push_refed_array(a);
}

// An object of that name or one of its clones ("name#...").
int is_child(object_t *ob, void *data) {
    const char *name = static_cast<const char *>(data);
    size_t len = strlen(name);
    return strncmp(ob->name, name, len) == 0 && (ob->name[len] == '\0' || ob->name[len] == '#');
}

int is_living(object_t *ob, void *) {
    return (ob->flags & O_ENABLE_COMMANDS) != 0;
}

} // namespace

void f_children() {
    char name[OBJECT_NAME_BUFFER_SIZE];
    // A name too long for the table belongs to no object.
    if (!strip_name(sp->u.string, name, sizeof name)) {
        pop_stack();
        push_refed_array(&the_null_array);
        return;
    }
    object_t **list;
    int n;
    get_objects(&list, &n, is_child, name);
    replace_list_with_array(list, n);
    pop_under_top(1); // the name
}

void f_livings() {
    object_t **list;
    int n;
    get_objects(&list, &n, is_living, nullptr);
    replace_list_with_array(list, n);
}

// objects([filter]): every object, or those for which filter does not give
// the number 0. The list holds no references, but no record it names is
// freed before the next main-loop pass, so a destructed one is recognised.
void f_objects() {
    int num_arg = st_num_arg;
    svalue_t *filter = num_arg ? sp : nullptr;
    object_t **list;
    int n;
    get_objects(&list, &n, nullptr, nullptr);
    if (filter) {
        for (int i = 0; i < n; i++) {
            if (list[i]->flags & O_DESTRUCTED) continue; // taken out below
            push_object(list[i]);
            svalue_t *ret;
            if (filter->type == T_FUNCTION) {
                ret = call_function_pointer(filter->u.fp, 1);
            } else if (current_object->flags & O_DESTRUCTED) {
                pop_stack();
                ret = nullptr;
            } else {
                ret = apply(filter->u.string, current_object, 1, ORIGIN_EFUN);
            }
            if (!ret || (current_object->flags & O_DESTRUCTED)) {
                n = 0;
                break;
            }
            if (ret->type == T_NUMBER && ret->u.number == 0) list[i] = nullptr;
        }
        // The last remaining entry moves into each gap.
        for (int i = 0; i < n;) {
            if (!list[i] || (list[i]->flags & O_DESTRUCTED))
                list[i] = list[--n];
            else
                i++;
        }
    }
    replace_list_with_array(list, n);
    if (num_arg) pop_under_top(1);
}
