// Class instances: array blocks whose items are the members in declaration
// order. They are not counted in the array statistics or held to its limit.
#include "values/class.h"

#include <cstring>

#include "base/xalloc.h"
#include "values/value_stack.h"

array_t *allocate_empty_class_by_size(int size) {
    auto n = static_cast<uint32_t>(size < 0 ? 0 : size);
    auto *p = static_cast<array_t *>(xalloc(array_block_size(n)));
    p->ref = 1;
    p->extra_ref = 0;
    p->size = n;
    return p;
}

array_t *allocate_class_by_size(int size) {
    array_t *p = allocate_empty_class_by_size(size);
    for (uint32_t i = 0; i < p->size; i++)
        p->item[i] = const0;
    return p;
}

array_t *allocate_class(class_def_t *cls, int has_values) {
    if (!has_values) return allocate_class_by_size(cls->size);
    array_t *p = allocate_empty_class_by_size(cls->size);
    // The members are the top values of the stack, the last member on top;
    // they are moved, not copied.
    uint32_t n = p->size;
    if (n > 0) {
        memcpy(p->item, sp - (n - 1), n * sizeof(svalue_t));
        sp -= n;
    }
    return p;
}

namespace {

void release_class(void *block) {
    auto *p = static_cast<array_t *>(block);
    for (uint32_t i = p->size; i-- > 0;)
        free_svalue(&p->item[i], "free_class");
    xfree(p);
}

} // namespace

void dealloc_class(array_t *p) {
    release_block_later(release_class, p);
}

void free_class(array_t *p) {
    if (--p->ref > 0) return;
    dealloc_class(p);
}
