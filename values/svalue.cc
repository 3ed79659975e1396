// Values: the fixed constants, copying and releasing under the ownership
// contract, type names and the small naming helpers.
#include "values/svalue.h"

#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "values/object.h"
#include "base/xalloc.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/class.h"
#include "values/funptr.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/upcalls.h"

static_assert(sizeof(svalue_t) == 16);

svalue_t const0 = {T_NUMBER, 0, 0, {.number = 0}};
svalue_t const1 = {T_NUMBER, 0, 0, {.number = 1}};
svalue_t const0u = {T_NUMBER, NUMBER_UNDEFINED, 0, {.number = 0}};

void init_constant_values() {
    const0 = svalue_t{T_NUMBER, 0, 0, {.number = 0}};
    const1 = svalue_t{T_NUMBER, 0, 0, {.number = 1}};
    const0u = svalue_t{T_NUMBER, NUMBER_UNDEFINED, 0, {.number = 0}};
}

// ==== Copying ====

void assign_svalue_no_free(svalue_t *to, const svalue_t *from) {
    if (!from) fatal("Attempt to assign_svalue() from a null ptr.\n");
    if (!to) fatal("Attempt to assign_svalue() to a null ptr.\n");
    int type = from->type & ~T_FREED;
    if (type & (type - 1)) fatal("from->type is corrupt; >1 bit set.\n");

    // A moved local copies as its real type; a plain freed slot stays marked,
    // so that releasing the copy is caught as well.
    *to = *from;
    if (type) to->type = static_cast<int16_t>(type);
    switch (type) {
    case T_STRING:
        if (from->subtype & STRING_COUNTED) add_string_holder(from->u.string);
        break;
    case T_OBJECT:
        // A destructed object is never handed on.
        if (!from->u.ob || (from->u.ob->flags & O_DESTRUCTED))
            *to = const0u;
        else
            from->u.ob->ref++;
        break;
    default:
        if (type & T_REFED) from->u.refed->ref++;
        break;
    }
}

void assign_svalue(svalue_t *dest, const svalue_t *v) {
    // Take the new reference first: dest and v may hold the same block, whose
    // last reference dest could otherwise drop.
    svalue_t copy;
    assign_svalue_no_free(&copy, v);
    free_svalue(dest, "assign_svalue");
    *dest = copy;
}

// ==== Releasing ====

namespace {

// Drops the reference a slot held on a block; the owner of the block kind
// releases it with its last reference.
void release_block(const svalue_t &v) {
    switch (v.type) {
    case T_ARRAY:
        if (--v.u.arr->ref == 0 && v.u.arr != &the_null_array) dealloc_array(v.u.arr);
        break;
    case T_CLASS:
        if (--v.u.arr->ref == 0) dealloc_class(v.u.arr);
        break;
    case T_OBJECT:
        if (--v.u.ob->ref == 0) dealloc_object(v.u.ob, "free_svalue");
        break;
    case T_MAPPING:
        if (--v.u.map->ref == 0) dealloc_mapping(v.u.map);
        break;
    case T_FUNCTION:
        if (--v.u.fp->hdr.ref == 0) dealloc_funp(v.u.fp);
        break;
    case T_BUFFER:
        free_buffer(v.u.buf); // drops the count; never frees null_buf
        break;
    case T_REF:
        release_ref(v.u.ref);
        break;
    }
}

} // namespace

void int_free_svalue(svalue_t *v, const char *tag) {
    const svalue_t old = *v;
    if (old.type == T_FREED)
        fatal("T_FREED svalue freed.  Previously freed by %s.\n", old.u.string);
    // Mark first: the release below may run arbitrary clean-up.
    v->type = T_FREED;
    v->u.string = tag;
    if (old.type & T_FREED) return; // a moved local: its value lives on elsewhere
    if (old.type == T_STRING)
        release_string(old.u.string, old.subtype);
    else if (old.type & T_REFED)
        release_block(old);
    else if (old.type == T_ERROR_HANDLER)
        old.u.error_handler();
}

namespace {

struct queued_release_t {
    void (*release)(void *);
    void *block;
};
queued_release_t *release_queue;
size_t release_queue_size, release_queue_capacity;
bool releasing;

} // namespace

void release_block_later(void (*release)(void *), void *block) {
    if (releasing) {
        if (release_queue_size == release_queue_capacity) {
            size_t capacity = release_queue_capacity ? 2 * release_queue_capacity : 64;
            release_queue = static_cast<queued_release_t *>(
                xrealloc(release_queue, capacity * sizeof(queued_release_t)));
            release_queue_capacity = capacity;
        }
        release_queue[release_queue_size++] = {release, block};
        return;
    }
    // Blocks left queued by a release that an error cut short are freed by
    // the next one.
    struct running {
        running() { releasing = true; }
        ~running() { releasing = false; }
    } guard;
    release(block);
    while (release_queue_size) {
        queued_release_t q = release_queue[--release_queue_size];
        q.release(q.block);
    }
}

void free_some_svalues(svalue_t *v, int num) {
    for (int i = num - 1; i >= 0; i--)
        free_svalue(&v[i], "free_some_svalues");
    xfree(v);
}

void check_for_destr(array_t *v) {
    for (uint32_t i = v->size; i-- > 0;) {
        svalue_t *item = &v->item[i];
        if (item->type == T_OBJECT && (item->u.ob->flags & O_DESTRUCTED)) {
            free_svalue(item, "check_for_destr");
            *item = const0u;
        }
    }
}

// ==== Names ====

const char *type_name(int c) {
    static constexpr const char *type_names[] = {
        "int", "string", "array", "object", "mapping", "function", "float", "buffer", "class"};
    // The lowest real type bit names the value, so a moved local keeps its name.
    int real = c & (T_NUMBER | T_STRING | T_ARRAY | T_OBJECT | T_MAPPING | T_FUNCTION | T_REAL |
                    T_BUFFER | T_CLASS);
    if (real) return type_names[__builtin_ctz(unsigned(real)) - 1];
    switch (c) {
    case T_INVALID:
        return "*invalid*";
    case T_LVALUE:
        return "*lvalue*";
    case T_LVALUE_BYTE:
        return "*lvalue_byte*";
    case T_LVALUE_RANGE:
        return "*lvalue_range*";
    case T_ERROR_HANDLER:
        return "*error_handler*";
    case T_FREED:
        return "*freed*";
    case T_REF:
        return "*ref*";
    default:
        return "*unknown*";
    }
}

char *add_slash(const char *str) {
    size_t len = strlen(str);
    if (strcmp(str, "<function>") == 0) {
        char *copy = int_new_string(len);
        memcpy(copy, str, len);
        return copy;
    }
    char *p = int_new_string(len + 1);
    p[0] = '/';
    memcpy(p + 1, str, len);
    return p;
}
