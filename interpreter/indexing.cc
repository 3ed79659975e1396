// Indexing and ranges on values: x[i], x[<i], x[i..j] and x[i..] on strings,
// arrays, buffers and mappings.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/config.h"
#include "base/errors.h"
#include "values/object.h"
#include "values/array.h"
#include "values/buffer.h"
#include "interpreter/bytecode.h"
#include "values/mapping.h"
#include "interpreter/operator_support.h"
#include "interpreter/operators.h"
#include "interpreter/interpret.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

using namespace ops;

namespace {

[[noreturn]] void cannot_index(const svalue_t *x) {
    if (x->type == T_NUMBER && x->u.number == 0) error("Value being indexed is zero.\n");
    error("Cannot index value of type '%s'.\n", type_name(x->type));
}

// A destructed object in a container slot becomes the undefined zero there.
void clear_destructed(svalue_t *v) {
    // The container itself is changed, so its reference to the dead object is given up here and
    // later reads find the zero at once.
    if (v->type == T_OBJECT && (v->u.ob->flags & O_DESTRUCTED)) {
        free_svalue(v, "index");
        *v = const0u;
    }
}

// The result replaces the index (below the container); the container goes.
void leave_element(const svalue_t *e) {
    svalue_t *slot = sp - 1;
    svalue_t copy;
    // The copy takes its own reference first: e may point into the container, which the next line
    // can free.
    assign_svalue_no_free(&copy, e);
    free_svalue(sp, "index");
    free_svalue(slot, "index");
    *slot = copy;
    sp = slot;
}

void leave_byte(int byte) {
    svalue_t *slot = sp - 1;
    free_svalue(sp, "index");
    set_number(slot, byte);
    sp = slot;
}

} // namespace

// The container is on top and the index below it. Kinds without a case fall out of the switch into
// cannot_index.
void f_index() {
    svalue_t *i = sp - 1, *x = sp;
    switch (x->type) {
    case T_ARRAY: {
        if (i->type != T_NUMBER) error("Array indexes must be integers.\n");
        int32_t n = i->u.number;
        if (n < 0) error("Array index must be positive or zero.\n");
        if (static_cast<uint32_t>(n) >= x->u.arr->size) error("Array index out of bounds.\n");
        clear_destructed(&x->u.arr->item[n]);
        return leave_element(&x->u.arr->item[n]);
    }
    case T_STRING: {
        if (i->type != T_NUMBER) error("String indexes must be integers.\n");
        // An index equal to the length is allowed and yields 0: for "abc", 3 gives 0 and 4 is an
        // error. Characters are read unsigned, so the result lies in 0..255.
        int64_t n = i->u.number, len = SVALUE_STRLEN(x);
        if (n < 0 || n > len) error("String index out of bounds.\n");
        return leave_byte(n == len ? 0 : static_cast<unsigned char>(x->u.string[n]));
    }
    case T_BUFFER: {
        if (i->type != T_NUMBER) error("Buffer indexes must be integers.\n");
        int32_t n = i->u.number;
        if (n < 0 || static_cast<uint32_t>(n) >= x->u.buf->size)
            error("Buffer index out of bounds.\n");
        return leave_byte(x->u.buf->item[n]);
    }
    case T_MAPPING: {
        svalue_t *v = find_in_mapping(x->u.map, i);
        // A missing key yields the shared constant const0u, which must not be written to.
        if (v != &const0u) clear_destructed(v);
        return leave_element(v);
    }
    }
    cannot_index(x);
}

// Counts from the end, with 1 as the last element: in an array of 5, 1 reads item 4, 5 reads item
// 0, and 0 is out of bounds.
void f_rindex() {
    svalue_t *i = sp - 1, *x = sp;
    switch (x->type) {
    case T_ARRAY: {
        if (i->type != T_NUMBER) error("Indexing an array with an illegal type\n");
        int64_t n = i->u.number, size = x->u.arr->size;
        if (n < 1 || n > size) error("Array index out of bounds.\n");
        svalue_t *e = &x->u.arr->item[size - n];
        clear_destructed(e);
        return leave_element(e);
    }
    case T_STRING: {
        if (i->type != T_NUMBER) error("Indexing a string with an illegal type.\n");
        // Unlike arrays and buffers, strings accept 0, the place just after the last character.
        // For "abc", 1 gives 'c', 3 gives 'a' and 0 gives 0.
        int64_t n = i->u.number, len = SVALUE_STRLEN(x);
        if (n < 0 || n > len) error("String index out of bounds.\n");
        return leave_byte(n == 0 ? 0 : static_cast<unsigned char>(x->u.string[len - n]));
    }
    case T_BUFFER: {
        if (i->type != T_NUMBER) error("Indexing a buffer with an illegal type.\n");
        int64_t n = i->u.number, size = x->u.buf->size;
        if (n < 1 || n > size) error("Buffer index out of bounds.\n");
        return leave_byte(x->u.buf->item[size - n]);
    }
    }
    cannot_index(x);
}

// ==== Ranges ====

namespace {

// The characters from..to (to at most len - 1) as a new malloced string, cut
// at the maximum string length; the constant empty string when none.
void leave_substring(svalue_t *dest, const svalue_t *s, int64_t from, int64_t to) {
    // Bounds outside the string are clipped, not refused: "hello" from -2 to 2 gives "hel". The
    // string must be on top of the stack, and dest must hold a number, since it is overwritten
    // without a release.
    int64_t len = SVALUE_STRLEN(s);
    if (from < 0) from = 0;
    if (to >= len) to = len - 1;
    svalue_t result;
    if (to < from || from >= len) {
        result = {T_STRING, STRING_CONSTANT, 0, {.string = ""}};
    } else {
        size_t n = std::min<int64_t>(to - from + 1, max_string_length < 0 ? 0 : max_string_length);
        char *p = int_new_string(n);
        memcpy(p, s->u.string + from, n);
        p[n] = '\0';
        result = {T_STRING, STRING_MALLOC, 0, {.string = p}};
    }
    free_string_svalue(sp);
    *dest = result;
}

// Bytes from..to of a buffer in a new buffer (the empty one when none).
void leave_subbuffer(svalue_t *dest, int64_t from, int64_t to) {
    // Takes its source from the top of the stack and releases it only after the bytes are copied.
    buffer_t *b = sp->u.buf;
    int64_t size = b->size;
    if (from < 0) from = 0;
    if (to >= size) to = size - 1;
    buffer_t *r;
    if (to < from || from >= size) {
        r = null_buffer();
    } else {
        r = allocate_buffer(static_cast<int>(to - from + 1));
        memcpy(r->item, b->item + from, r->size);
    }
    free_buffer(b);
    dest->type = T_BUFFER;
    dest->u.buf = r;
}

// A bound for slice_array, clamped to -1 .. size: the same slice, no overflow.
int slice_bound(int64_t n, int64_t size) {
    // With a length of 5, a start of -2147483648 counted from the end becomes 2147483653, which no
    // int holds; it is clamped to 5.
    return static_cast<int>(std::clamp<int64_t>(n, -1, size));
}

int64_t length_of(const svalue_t *x) {
    switch (x->type) {
    case T_STRING:
        return SVALUE_STRLEN(x);
    case T_ARRAY:
        return x->u.arr->size;
    case T_BUFFER:
        return x->u.buf->size;
    }
    return 0;
}

} // namespace

// The stack holds start, end and value, with the value on top. Bit 0x10 counts the start from the
// end of the value, bit 0x01 the end. For "hello" with code 0x11 and bounds 3 and 2, from is 2 and
// to is 3, giving "ll".
void f_range(int code) {
    svalue_t *x = sp, *dest = sp - 2;
    if (sp[-2].type != T_NUMBER) error("Start of range [ .. ] interval must be a number.\n");
    if (sp[-1].type != T_NUMBER) error("End of range [ .. ] interval must be a number.\n");
    if (!(x->type & (T_STRING | T_ARRAY | T_BUFFER)))
        error("Cannot index type '%s' using [ .. ] operator.\n", type_name(x->type));
    int64_t len = length_of(x);
    // The sums are made in 64 bits, so no bound can overflow them.
    int64_t from = sp[-2].u.number, to = sp[-1].u.number;
    if (code & 0x10) from = len - from;
    if (code & 0x01) to = len - to;
    switch (x->type) {
    case T_STRING:
        leave_substring(dest, x, from, to);
        break;
    case T_BUFFER:
        leave_subbuffer(dest, from, to);
        break;
    case T_ARRAY:
        dest->type = T_ARRAY;
        dest->u.arr = slice_array(x->u.arr, slice_bound(from, len), slice_bound(to, len));
        break;
    }
    sp = dest;
}

// Has one bound only; the range runs to the last element. "hello" with a nonzero code and 2 starts
// at 3 and gives "lo". For an empty value the end is -1, which the helpers treat as an empty
// range.
void f_extract_range(int code) {
    svalue_t *x = sp, *dest = sp - 1;
    if (sp[-1].type != T_NUMBER) error("Start of range [ .. ] interval must be a number.\n");
    if (!(x->type & (T_STRING | T_ARRAY | T_BUFFER)))
        error("Bad argument to [ .. ] range operator.\n");
    int64_t len = length_of(x);
    int64_t from = sp[-1].u.number;
    if (code) from = len - from;
    switch (x->type) {
    case T_STRING:
        leave_substring(dest, x, from, len - 1);
        break;
    case T_BUFFER:
        leave_subbuffer(dest, from, len - 1);
        break;
    case T_ARRAY:
        dest->type = T_ARRAY;
        dest->u.arr = slice_array(x->u.arr, slice_bound(from, len), static_cast<int>(len - 1));
        break;
    }
    sp = dest;
}
