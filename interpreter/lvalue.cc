// Indexed lvalues, range lvalues and range assignment, stores through any
// lvalue, and the containers that lvalues into temporaries keep alive.
#include "interpreter/lvalue.h"

#include <cstddef>
#include <cstring>

#include "base/config.h"
#include "base/errors.h"
#include "values/array.h"
#include "values/buffer.h"
#include "interpreter/bytecode.h"
#include "values/mapping.h"
#include "interpreter/interpret.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

svalue_t global_lvalue_byte = {T_LVALUE_BYTE, LVALUE_BYTE_STRING, 0, {.lvalue_byte = nullptr}};
lvalue_range_t global_lvalue_range;
svalue_t global_lvalue_range_sv = {T_LVALUE_RANGE, 0, 0, {.number = 0}};
svalue_t lv_owner = {T_NUMBER, 0, 0, {.number = 0}};

int store_lvalue_byte(svalue_t *b, int32_t value) {
    unsigned char c = static_cast<unsigned char>(value);
    if (c == 0 && b->subtype == LVALUE_BYTE_STRING) error("Strings cannot contain 0 bytes.\n");
    *b->u.lvalue_byte = c;
    return c;
}

// ==== Containers kept alive for lvalues into them ====
//
// An lvalue into a container that only the value stack held (x[i] = v where
// x is a function result) must not outlive it, yet the store comes after the
// lvalue instruction has taken the container off the stack. Such a container
// is held here with the stack slot of the lvalue that leads into it, and let
// go once that slot no longer holds that lvalue: the lvalue was consumed
// (assigned, incremented, made into a reference) or unwound.

namespace {

struct held_temporary {
    svalue_t container; // one reference
    svalue_t *slot;     // where the lvalue into it sits
    svalue_t *target;   // what that lvalue designates
};

// Each held container has its own lvalue slot, so the stack bounds them.
held_temporary held[EVALUATOR_STACK_SIZE];

bool still_pending(const held_temporary &h) {
    return h.slot <= sp && h.slot->type == T_LVALUE && h.slot->u.lvalue == h.target;
}

void hold_temporary(const svalue_t &container, svalue_t *slot, svalue_t *target) {
    if (num_lvalue_temporaries == EVALUATOR_STACK_SIZE) fatal("Too many pending lvalues.\n");
    held[num_lvalue_temporaries++] = {container, slot, target};
}

// The lvalue at old_slot was turned into a deeper one at new_slot (x[i][j]):
// the containers it kept alive must now live as long as the new lvalue.
void follow_chain(svalue_t *old_slot, svalue_t *new_slot, svalue_t *new_target) {
    for (int k = 0; k < num_lvalue_temporaries; k++) {
        if (held[k].slot == old_slot) {
            held[k].slot = new_slot;
            held[k].target = new_target;
        }
    }
}

} // namespace

int num_lvalue_temporaries;

void release_consumed_lvalue_temporaries() {
    int k = 0;
    while (k < num_lvalue_temporaries) {
        if (still_pending(held[k])) {
            k++;
            continue;
        }
        svalue_t c = held[k].container;
        held[k] = held[--num_lvalue_temporaries];
        free_svalue(&c, "lvalue temporary");
    }
}

// ==== Indexed lvalues ====

namespace {

// A position counted from the start (code 0) or from the end (code 1).
int64_t position(const svalue_t *index, int64_t length, int code) {
    return code ? length - index->u.number : index->u.number;
}

void need_number_index(const svalue_t *index) {
    if (index->type != T_NUMBER) error("Illegal type of index\n");
}

[[noreturn]] void cannot_index(const svalue_t *c) {
    if (c->type == T_NUMBER && c->u.number == 0) error("Value being indexed is zero.\n");
    error("Cannot index value of type '%s'.\n", type_name(c->type));
}

svalue_t *byte_lvalue(int subtype, unsigned char *p) {
    global_lvalue_byte.subtype = static_cast<int16_t>(subtype);
    global_lvalue_byte.u.lvalue_byte = p;
    return &global_lvalue_byte;
}

// The place c[index] for the container value c: a variable's value, or (for
// a temporary) the value on top of the stack. Sets lv_owner; releases a
// mapping key.
svalue_t *indexed_place(svalue_t *c, svalue_t *index, int code, bool temporary) {
    switch (c->type) {
    case T_MAPPING:
        if (code != 0) break;
        {
            svalue_t *slot = find_for_insert(c->u.map, index, 0);
            free_svalue(index, "push_indexed_lvalue");
            lv_owner = *c;
            return slot;
        }
    case T_STRING: {
        if (temporary) error("Illegal to make char lvalue from assigned string\n");
        need_number_index(index);
        int64_t len = SVALUE_STRLEN(c), pos = position(index, len, code);
        if (pos < 0 || pos >= len) error("Index out of bounds in string index lvalue.\n");
        // The change must affect this variable alone.
        unlink_string_svalue(c);
        lv_owner = *c;
        return byte_lvalue(LVALUE_BYTE_STRING,
                           reinterpret_cast<unsigned char *>(const_cast<char *>(c->u.string)) +
                               pos);
    }
    case T_ARRAY: {
        need_number_index(index);
        int64_t pos = position(index, c->u.arr->size, code);
        if (pos < 0 || pos >= c->u.arr->size)
            error(temporary ? "Array index out of bounds.\n" : "Array index out of bounds\n");
        lv_owner = *c;
        return &c->u.arr->item[pos];
    }
    case T_BUFFER: {
        need_number_index(index);
        int64_t pos = position(index, c->u.buf->size, code);
        if (pos < 0 || pos >= c->u.buf->size) error("Buffer index out of bounds.\n");
        lv_owner = *c;
        return byte_lvalue(LVALUE_BYTE_BUFFER, c->u.buf->item + pos);
    }
    }
    cannot_index(c);
}

} // namespace

void push_indexed_lvalue(int code) {
    release_lvalue_temporaries();
    svalue_t *top = sp, *index = sp - 1, *place;
    if (top->type == T_LVALUE) {
        svalue_t *var = top->u.lvalue;
        if (var->type == T_LVALUE_BYTE) {
            // A character is a number, never a container.
            svalue_t n = {T_NUMBER, 0, 0, {.number = lvalue_byte_value(var)}};
            cannot_index(&n);
        }
        place = indexed_place(var, index, code, false);
        follow_chain(top, index, place);
    } else {
        place = indexed_place(top, index, code, true);
        // The stack's reference: held until the store when it is the only
        // one, else the container lives elsewhere and the reference goes.
        if (top->u.refed->ref == 1)
            hold_temporary(*top, index, place);
        else
            top->u.refed->ref--;
    }
    sp = index;
    sp->type = T_LVALUE;
    sp->u.lvalue = place;
}

// ==== Range lvalues ====

void push_lvalue_range(int code) {
    release_lvalue_temporaries();
    if (sp->type != T_LVALUE) error("Range lvalue on illegal type\n");
    svalue_t *owner = sp->u.lvalue;
    int64_t len;
    switch (owner->type) {
    case T_STRING:
        unlink_string_svalue(owner);
        len = SVALUE_STRLEN(owner);
        break;
    case T_ARRAY:
        len = owner->u.arr->size;
        break;
    case T_BUFFER:
        len = owner->u.buf->size;
        break;
    default:
        error("Range lvalue on illegal type\n");
    }
    svalue_t *i = sp - 2, *j = sp - 1;
    if (j->type != T_NUMBER) error("Illegal 2nd index type to range lvalue\n");
    int64_t ind2 = ((code & 0x01) ? len - j->u.number : j->u.number) + 1;
    if (ind2 < 0 || ind2 > len)
        error("The 2nd index to range lvalue must be >= -1 and < sizeof(indexed value)\n");
    if (i->type != T_NUMBER) error("Illegal 1st index type to range lvalue\n");
    int64_t ind1 = (code & 0x10) ? len - i->u.number : i->u.number;
    if (ind1 < 0 || ind1 > len)
        error("The 1st index to range lvalue must be >= 0 and <= sizeof(indexed value)\n");
    // A range that ends before it starts is empty: an insertion at ind1.
    if (ind2 < ind1) ind2 = ind1;
    global_lvalue_range = {static_cast<int>(ind1), static_cast<int>(ind2), static_cast<int>(len),
                           owner};
    follow_chain(sp, i, &global_lvalue_range_sv);
    sp = i;
    sp->type = T_LVALUE;
    sp->u.lvalue = &global_lvalue_range_sv;
}

namespace {

// The range's bounds against the container's present length.
struct bounds {
    int64_t ind1, ind2, len;
};
bounds current_bounds(int64_t len) {
    int64_t ind1 = global_lvalue_range.ind1, ind2 = global_lvalue_range.ind2;
    if (ind1 > len) ind1 = len;
    if (ind2 > len) ind2 = len;
    if (ind2 < ind1) ind2 = ind1;
    return {ind1, ind2, len};
}

void store_string_range(svalue_t *owner, svalue_t *from) {
    if (from->type != T_STRING) error("Illegal rhs to string range lvalue.\n");
    unlink_string_svalue(owner);
    bounds r = current_bounds(SVALUE_STRLEN(owner));
    size_t vlen = SVALUE_STRLEN(from);
    char *text = const_cast<char *>(owner->u.string);
    if (static_cast<int64_t>(vlen) == r.ind2 - r.ind1) {
        memmove(text + r.ind1, from->u.string, vlen);
        return;
    }
    size_t n = r.ind1 + vlen + (r.len - r.ind2);
    if (n > static_cast<size_t>(max_string_length))
        error("Maximum string length exceeded in range assignment.\n");
    char *p = int_new_string(n);
    memcpy(p, text, r.ind1);
    memcpy(p + r.ind1, from->u.string, vlen);
    memcpy(p + r.ind1 + vlen, text + r.ind2, r.len - r.ind2);
    p[n] = '\0';
    free_string_svalue(owner);
    owner->subtype = STRING_MALLOC;
    owner->u.string = p;
}

// Copies (or moves, when `move`) n values into uninitialised slots.
void fill(svalue_t *to, svalue_t *from, int64_t n, bool move) {
    if (move) {
        memcpy(static_cast<void *>(to), from, n * sizeof(svalue_t));
        return;
    }
    for (int64_t k = 0; k < n; k++)
        assign_svalue_no_free(to + k, from + k);
}

void store_array_range(svalue_t *owner, svalue_t *from, bool consume) {
    if (from->type != T_ARRAY) error("Illegal rhs to array range lvalue\n");
    array_t *old = owner->u.arr, *v = from->u.arr;
    bounds r = current_bounds(old->size);
    int64_t vsize = v->size;
    // The value's items may be moved when the store consumes its only reference.
    bool move = consume && v->ref == 1 && v != old;
    if (vsize == r.ind2 - r.ind1) {
        // In place: every holder of the array sees the change.
        for (int64_t k = 0; k < vsize; k++) {
            svalue_t *dst = &old->item[r.ind1 + k];
            if (move) {
                free_svalue(dst, "range assignment");
                *dst = v->item[k];
            } else if (dst != &v->item[k]) {
                svalue_t copy;
                assign_svalue_no_free(&copy, &v->item[k]);
                free_svalue(dst, "range assignment");
                *dst = copy;
            }
        }
    } else {
        array_t *a = allocate_empty_array(static_cast<int>(r.ind1 + vsize + (r.len - r.ind2)));
        fill(a->item, old->item, r.ind1, false);
        fill(a->item + r.ind1, v->item, vsize, move);
        fill(a->item + r.ind1 + vsize, old->item + r.ind2, r.len - r.ind2, false);
        owner->u.arr = a;
        free_array(old);
    }
    if (consume) {
        if (move)
            free_empty_array(v);
        else
            free_array(v);
    }
}

void store_buffer_range(svalue_t *owner, svalue_t *from) {
    if (from->type != T_BUFFER) error("Illegal rhs to buffer range lvalue.\n");
    buffer_t *old = owner->u.buf, *v = from->u.buf;
    bounds r = current_bounds(old->size);
    if (v->size == r.ind2 - r.ind1) {
        memmove(old->item + r.ind1, v->item, v->size);
        return;
    }
    // In 64 bits: the sum of two large sizes must not wrap into a small one.
    int64_t n = r.ind1 + v->size + (r.len - r.ind2);
    if (n > max_buffer_size) error("Illegal buffer size.\n");
    buffer_t *b = allocate_buffer(static_cast<int>(n));
    memcpy(b->item, old->item, r.ind1);
    memcpy(b->item + r.ind1, v->item, v->size);
    memcpy(b->item + r.ind1 + v->size, old->item + r.ind2, r.len - r.ind2);
    owner->u.buf = b;
    free_buffer(old);
}

void store_range(svalue_t *from, bool consume) {
    svalue_t *owner = global_lvalue_range.owner;
    switch (owner->type) {
    case T_STRING:
        store_string_range(owner, from);
        if (consume) free_svalue(from, "copy_lvalue_range");
        return;
    case T_ARRAY:
        store_array_range(owner, from, consume);
        return;
    case T_BUFFER:
        store_buffer_range(owner, from);
        if (consume) free_svalue(from, "copy_lvalue_range");
        return;
    }
    error("Range lvalue on illegal type\n");
}

} // namespace

void assign_lvalue_range(svalue_t *from) {
    store_range(from, false);
}
void copy_lvalue_range(svalue_t *from) {
    store_range(from, true);
}

// ==== Stores through any lvalue ====

void assign_to_lvalue(svalue_t *target, svalue_t *from) {
    switch (target->type) {
    case T_LVALUE_BYTE:
        if (from->type != T_NUMBER) error("Illegal rhs to char lvalue\n");
        store_lvalue_byte(target, from->u.number);
        return;
    case T_LVALUE_RANGE:
        assign_lvalue_range(from);
        return;
    }
    assign_svalue(target, from);
}

void move_to_lvalue(svalue_t *target, svalue_t *from) {
    if (from->type == T_INVALID) return;
    switch (target->type) {
    case T_LVALUE_BYTE:
        if (from->type != T_NUMBER) error("Illegal rhs to char lvalue\n");
        store_lvalue_byte(target, from->u.number);
        return;
    case T_LVALUE_RANGE:
        copy_lvalue_range(from);
        return;
    }
    free_svalue(target, "move_to_lvalue");
    *target = *from;
}
