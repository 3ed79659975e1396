// Listing live objects: the walk of obj_list behind children, livings and
// objects.
#include "driver/environment.h"

#include "driver/destruct.h"
#include "interpreter/frame.h"
#include "values/object.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

void get_objects(object_t ***list, int *size, get_objects_fn callback, void *data) {
    // Asked before the walk: the master's code may change the object list.
    bool list_hidden = num_hidden == 0 ||
                       (current_object && (current_object->flags & O_HIDDEN)) ||
                       valid_hide(current_object);
    int room = 0;
    for (object_t *ob = obj_list; ob; ob = ob->next_all)
        if (list_hidden || !(ob->flags & O_HIDDEN)) room++;
    char *block = int_new_string(static_cast<size_t>(room) * sizeof(object_t *));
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
