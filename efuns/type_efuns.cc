// Type and container efuns: the type tests (intp, floatp, stringp,
// pointerp, mapp, bufferp, classp, objectp, undefinedp, functionp), typeof,
// sizeof (alias strlen), allocate and allocate_buffer.
#include "compiler/efun_table.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/funptr.h"
#include "values/mapping.h"
#include "values/object.h"
#include "values/stralloc.h"
#include "values/value_stack.h"
#include "interpreter/frame.h"

namespace {

// Bits that functionp adds to a pointer's kind and flags.
constexpr int FP_HAS_ARGUMENTS = 0x10;
constexpr int FP_OWNER_DESTED = 0x20;

// Replaces the argument with the number r (a plain number, never undefined).
void leave_number(int32_t r, const char *tag) {
    free_svalue(sp, tag);
    *sp = svalue_t{T_NUMBER, 0, 0, {.number = r}};
}

} // namespace

void f_allocate() {
    if (st_num_arg == 1) {
        array_t *a = allocate_array(sp->u.number);
        sp->type = T_ARRAY;
        sp->subtype = 0;
        sp->u.arr = a;
        return;
    }
    // allocate(n, value): the value (or the function's results) fills it.
    array_t *a = allocate_array2(sp[-1].u.number, sp);
    pop_2_elems();
    push_refed_array(a);
}

void f_allocate_buffer() {
    buffer_t *b = allocate_buffer(sp->u.number);
    *sp = svalue_t{T_BUFFER, 0, 0, {.buf = b}};
}

void f_sizeof() {
    int32_t n = 0;
    switch (sp->type) {
    case T_STRING:
        n = static_cast<int32_t>(SVALUE_STRLEN(sp));
        break;
    case T_ARRAY:
    case T_CLASS:
        n = static_cast<int32_t>(sp->u.arr->size);
        break;
    case T_MAPPING:
        n = static_cast<int32_t>(MAP_COUNT(sp->u.map));
        break;
    case T_BUFFER:
        n = static_cast<int32_t>(sp->u.buf->size);
        break;
    default:
        break;
    }
    leave_number(n, "f_sizeof");
}

// ==== Type tests ====

void f_intp() {
    leave_number(sp->type == T_NUMBER, "f_intp");
}

void f_floatp() {
    leave_number(sp->type == T_REAL, "f_floatp");
}

void f_stringp() {
    leave_number(sp->type == T_STRING, "f_stringp");
}

void f_pointerp() {
    leave_number(sp->type == T_ARRAY, "f_pointerp");
}

void f_mapp() {
    leave_number(sp->type == T_MAPPING, "f_mapp");
}

void f_bufferp() {
    leave_number(sp->type == T_BUFFER, "f_bufferp");
}

void f_classp() {
    leave_number(sp->type == T_CLASS, "f_classp");
}

void f_objectp() {
    leave_number(sp->type == T_OBJECT && !(sp->u.ob->flags & O_DESTRUCTED), "f_objectp");
}

void f_undefinedp() {
    leave_number(sp->type == T_NUMBER && sp->subtype == NUMBER_UNDEFINED, "f_undefinedp");
}

// The pointer's kind and flags, with whether it carries bound arguments and
// whether its owner is gone; 0 for any other value.
void f_functionp() {
    int32_t r = 0;
    if (sp->type == T_FUNCTION) {
        const funptr_hdr_t &h = sp->u.fp->hdr;
        r = h.type;
        if (h.args) r |= FP_HAS_ARGUMENTS;
        if (!h.owner || (h.owner->flags & O_DESTRUCTED)) r |= FP_OWNER_DESTED;
    }
    leave_number(r, "f_functionp");
}

void f_typeof() {
    const char *name = type_name(sp->type);
    free_svalue(sp, "f_typeof");
    *sp = svalue_t{T_STRING, STRING_SHARED, 0, {.string = make_shared_string(name)}};
}
