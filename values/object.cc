// Object records: allocation, reference release and freeing.
#include "values/object.h"

#include <cinttypes>
#include <cstring>

#include "base/errors.h"
#include "base/xalloc.h"
#include "values/stralloc.h"
#include "values/upcalls.h"

// Creates object records with one reference and gives their memory back, keeping tot_alloc_object
// and tot_alloc_object_size in step both ways. Both get_empty_object forms go through new_record;
// the named one makes the block longer and puts the name behind the variables. When free_object
// drops the last reference it calls dealloc_object, whose final step, release_object_record,
// undoes the counting and frees the side record and then the block.
object_t *obj_list;
int tot_alloc_object;
int64_t tot_alloc_object_size;

namespace {

size_t record_size(int num_variables) {
    return sizeof(object_t) + static_cast<size_t>(num_variables) * sizeof(svalue_t);
}

// A zeroed record of size bytes (at least the record with its variables).
object_t *new_record(int num_variables, size_t size) {
    if (num_variables < 0) fatal("get_empty_object: %d variables.\n", num_variables);
    auto *ob = static_cast<object_t *>(xalloc(size));
    memset(static_cast<void *>(ob), 0, size);
    tot_alloc_object++;
    // Counts record_size rather than size, because release_object_record can recompute only that
    // from num_variables. The bytes of a name inside the block therefore stay out of the total.
    tot_alloc_object_size += static_cast<int64_t>(record_size(num_variables));
    ob->ref = 1;
    ob->swap_num = -1;
    ob->num_variables = num_variables;
    for (int i = 0; i < num_variables; i++)
        ob->variables[i] = const0u;
    return ob;
}

} // namespace

char *make_object_name(std::string_view name) {
    char *copy = static_cast<char *>(xalloc(name.size() + 1));
    memcpy(copy, name.data(), name.size());
    copy[name.size()] = '\0';
    return copy;
}

void free_object_name(char *name) {
    if (name) xfree(name);
}

object_t *get_empty_object(int num_variables) {
    return new_record(num_variables, record_size(num_variables));
}

object_t *get_empty_object(int num_variables, std::string_view name) {
    size_t size = record_size(num_variables);
    object_t *ob = new_record(num_variables, size + name.size() + 1);
    // The block is zeroed, so the copy is already terminated.
    ob->name = reinterpret_cast<char *>(ob) + size;
    memcpy(ob->name, name.data(), name.size());
    ob->name_in_record = 1;
    return ob;
}

void set_object_name(object_t *ob, char *name) {
    // A name inside the record points into the middle of its block, so passing it to xfree would
    // corrupt the heap. Its bytes stay unused until the record goes.
    if (!ob->name_in_record) free_object_name(ob->name);
    ob->name_in_record = 0;
    ob->name = name;
}

void free_object(object_t *ob, const char *tag) {
    // A count that is already 0 would wrap and keep a freed record alive.
    if (ob->ref == 0) fatal("free_object: /%s has no reference left (from %s).\n", ob->name, tag);
    if (--ob->ref == 0) dealloc_object(ob, tag);
}

object_aux_t &object_s::make_aux() {
    aux = static_cast<object_aux_t *>(xalloc(sizeof(object_aux_t)));
    memset(static_cast<void *>(aux), 0, sizeof(object_aux_t));
    tot_alloc_object_size += static_cast<int64_t>(sizeof(object_aux_t));
    return *aux;
}

void release_object_record(object_t *ob) {
    tot_alloc_object--;
    tot_alloc_object_size -= static_cast<int64_t>(record_size(ob->num_variables));
    // Must come before xfree(ob), since it reads ob->aux.
    release_object_aux(ob);
    xfree(ob);
}

void release_object_aux(object_t *ob) {
    if (!ob->aux) return;
    tot_alloc_object_size -= static_cast<int64_t>(sizeof(object_aux_t));
    xfree(ob->aux);
    ob->aux = nullptr;
}
