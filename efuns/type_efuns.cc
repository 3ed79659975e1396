// Type and container efuns: allocate, sizeof (alias strlen), objectp and
// undefinedp (alias nullp).
#include "compiler/efun_table.h"
#include "values/object.h"
#include "values/array.h"
#include "values/buffer.h"
#include "interpreter/frame.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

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
    free_svalue(sp, "f_sizeof");
    *sp = svalue_t{T_NUMBER, 0, 0, {.number = n}};
}

void f_objectp() {
    int32_t r = sp->type == T_OBJECT && !(sp->u.ob->flags & O_DESTRUCTED);
    free_svalue(sp, "f_objectp");
    *sp = svalue_t{T_NUMBER, 0, 0, {.number = r}};
}

void f_undefinedp() {
    int32_t r = sp->type == T_NUMBER && sp->subtype == NUMBER_UNDEFINED;
    free_svalue(sp, "f_undefinedp");
    *sp = svalue_t{T_NUMBER, 0, 0, {.number = r}};
}
