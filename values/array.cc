// Array blocks: allocation under the size limit, release, resizing, and the
// range and concatenation operators; the back ends of allocate and of
// implode with a function.
#include "values/array.h"

#include <cstring>

#include "base/errors.h"
#include "base/xalloc.h"
#include "values/funptr.h"
#include "values/upcalls.h"
#include "values/value_stack.h"

array_t the_null_array = {1, 1, 0};
int num_arrays = 0;
int64_t total_array_size = 0;
int max_array_size = 0;

namespace {

// A new block of n unfilled items with one reference, counted in the
// statistics.
array_t *new_array_block(uint32_t n) {
    auto *a = static_cast<array_t *>(xalloc(array_block_size(n)));
    a->ref = 1;
    a->extra_ref = 0;
    a->size = n;
    num_arrays++;
    total_array_size += static_cast<int64_t>(array_block_size(n));
    return a;
}

// Stores a counted copy of src into dest, releasing dest's old value after
// the copy so that dest and src may be the same slot or share a block.
void replace_svalue(svalue_t *dest, const svalue_t *src) {
    svalue_t tmp;
    assign_svalue_no_free(&tmp, src);
    free_svalue(dest, "implode_array");
    *dest = tmp;
}

} // namespace

// ==== Allocation and release ====

array_t *own_array(array_t *v) {
    if (v == &the_null_array || v->ref == 1) return v;
    if (v->size == 0) {
        free_array(v);
        return &the_null_array;
    }
    array_t *r = new_array_block(v->size);
    for (uint32_t i = 0; i < v->size; i++)
        assign_svalue_no_free(&r->item[i], &v->item[i]);
    v->ref--; // others hold it, so it stays alive
    return r;
}

array_t *int_allocate_empty_array(int n) {
    // Internal builders are not held to the configured maximum, but the
    // size never passes what the saved and script-visible forms can hold.
    if (n < 0 || n > MAX_ARRAY_SIZE_LIMIT) error("Illegal array size.\n");
    return new_array_block(static_cast<uint32_t>(n));
}

array_t *allocate_empty_array(int n) {
    if (n < 0 || n > array_size_limit()) error("Illegal array size.\n");
    if (n == 0) return &the_null_array;
    return new_array_block(static_cast<uint32_t>(n));
}

array_t *allocate_array(int n) {
    array_t *a = allocate_empty_array(n);
    for (int i = 0; i < n; i++)
        a->item[i] = const0;
    return a;
}

array_t *int_allocate_array(int n) {
    array_t *a = int_allocate_empty_array(n);
    for (int i = 0; i < n; i++)
        a->item[i] = const0;
    return a;
}

void dealloc_empty_array(array_t *a) {
    if (a == &the_null_array) return;
    num_arrays--;
    total_array_size -= static_cast<int64_t>(array_block_size(a->size));
    xfree(a);
}

namespace {

void release_array(void *block) {
    auto *a = static_cast<array_t *>(block);
    for (uint32_t i = a->size; i-- > 0;)
        free_svalue(&a->item[i], "free_array");
    dealloc_empty_array(a);
}

} // namespace

void dealloc_array(array_t *a) {
    if (a == &the_null_array) return;
    release_block_later(release_array, a);
}

void free_array(array_t *a) {
    if (--a->ref > 0 || a == &the_null_array) return;
    dealloc_array(a);
}

void free_empty_array(array_t *a) {
    if (--a->ref > 0 || a == &the_null_array) return;
    dealloc_empty_array(a);
}

array_t *resize_array(array_t *a, int n) {
    if (n < 0 || n > MAX_ARRAY_SIZE_LIMIT) error("Illegal array size.\n");
    auto newsize = static_cast<uint32_t>(n);
    if (newsize == a->size) return a;
    total_array_size += static_cast<int64_t>(array_block_size(newsize)) -
                        static_cast<int64_t>(array_block_size(a->size));
    a = static_cast<array_t *>(xrealloc(a, array_block_size(newsize)));
    a->size = newsize;
    return a;
}

array_t *fix_array(array_t *block, int n) {
    if (n < 0 || n > MAX_ARRAY_SIZE_LIMIT) {
        // Too many items for any array: release what the builder gathered.
        for (int i = n; i-- > 0;)
            free_svalue(&block->item[i], "fix_array");
        xfree(block);
        error("Illegal array size.\n");
    }
    auto size = static_cast<uint32_t>(n);
    block = static_cast<array_t *>(xrealloc(block, array_block_size(size)));
    block->ref = 1;
    block->extra_ref = 0;
    block->size = size;
    num_arrays++;
    total_array_size += static_cast<int64_t>(array_block_size(size));
    return block;
}

array_t *copy_array(array_t *a) {
    array_t *r = allocate_empty_array(static_cast<int>(a->size));
    for (uint32_t i = 0; i < a->size; i++)
        assign_svalue_no_free(&r->item[i], &a->item[i]);
    return r;
}

array_t *allocate_array2(int n, svalue_t *v) {
    if (v->type != T_FUNCTION) {
        array_t *r = allocate_empty_array(n);
        for (int i = 0; i < n; i++)
            assign_svalue_no_free(&r->item[i], v);
        return r;
    }
    array_t *r = allocate_array(n);
    if (n == 0) return r;
    // On the stack while the calls run, so that an error releases it.
    push_refed_array(r);
    svalue_t *slot = sp;
    for (int i = 0; i < n; i++) {
        push_number(i);
        svalue_t *ret = call_function_pointer(v->u.fp, 1);
        r->item[i] = *ret; // moved out of the result slot
        *ret = const0;
    }
    if (sp != slot) fatal("allocate_array2: value stack changed during the calls.\n");
    sp--; // the caller takes over the stack's reference
    return r;
}

void implode_array(funptr_t *f, array_t *a, svalue_t *dest, int first_on_stack) {
    uint32_t i;
    if (first_on_stack) {
        if (a->size == 0) {
            replace_svalue(dest, sp);
            return;
        }
        push_svalue(sp);
        i = 0;
    } else {
        if (a->size == 0) {
            replace_svalue(dest, &const0);
            return;
        }
        if (a->size == 1) {
            replace_svalue(dest, &a->item[0]);
            return;
        }
        push_svalue(&a->item[0]);
        i = 1;
    }
    // The accumulator lives on the stack during a call and in the call's
    // result slot between calls, so an error leaves nothing unreleased.
    svalue_t *acc = nullptr;
    for (; i < a->size; i++) {
        if (acc) push_svalue(acc);
        push_svalue(&a->item[i]);
        acc = call_function_pointer(f, 2);
    }
    replace_svalue(dest, acc);
}

// ==== Range and concatenation ====

array_t *slice_array(array_t *a, int from, int to) {
    int size = static_cast<int>(a->size);
    if (from < 0) from = 0;
    if (to >= size) to = size - 1;
    if (to < from) {
        free_array(a);
        return &the_null_array;
    }
    int n = to - from + 1;
    if (a->ref == 1) {
        for (int i = size - 1; i > to; i--)
            free_svalue(&a->item[i], "slice_array");
        for (int i = from - 1; i >= 0; i--)
            free_svalue(&a->item[i], "slice_array");
        if (from > 0) memmove(a->item, a->item + from, static_cast<size_t>(n) * sizeof(svalue_t));
        return resize_array(a, n);
    }
    array_t *r = new_array_block(static_cast<uint32_t>(n));
    for (int i = 0; i < n; i++)
        assign_svalue_no_free(&r->item[i], &a->item[from + i]);
    a->ref--; // others hold it
    return r;
}

array_t *add_array(array_t *a, array_t *b) {
    if (a->size == 0) {
        free_array(a);
        return own_array(b);
    }
    if (b->size == 0) {
        free_array(b);
        return own_array(a);
    }
    uint32_t na = a->size, nb = b->size;
    if (na + nb > static_cast<uint32_t>(array_size_limit()))
        error("result of array addition is greater than maximum array size.\n");

    if (a == b && a->ref == 2) {
        // Both references are the caller's: extend in place and fill the
        // second half with copies of the first.
        a = resize_array(a, static_cast<int>(na * 2));
        for (uint32_t i = 0; i < na; i++)
            assign_svalue_no_free(&a->item[na + i], &a->item[i]);
        a->ref = 1;
        return a;
    }

    array_t *r;
    if (a->ref == 1) {
        r = resize_array(a, static_cast<int>(na + nb));
    } else {
        r = new_array_block(na + nb);
        for (uint32_t i = 0; i < na; i++)
            assign_svalue_no_free(&r->item[i], &a->item[i]);
        a->ref--;
    }
    if (b->ref == 1) {
        memcpy(r->item + na, b->item, nb * sizeof(svalue_t));
        dealloc_empty_array(b);
    } else {
        for (uint32_t i = 0; i < nb; i++)
            assign_svalue_no_free(&r->item[na + i], &b->item[i]);
        b->ref--;
    }
    return r;
}
