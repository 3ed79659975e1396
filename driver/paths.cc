// Path checks: legal_path and the master's valid_read / valid_write.
#include "driver/paths.h"

#include <cstring>

#include "driver/master.h"
#include "values/object.h"
#include "interpreter/upcalls.h"
#include "values/stralloc.h"
#include "values/value_stack.h"
#include "interpreter/apply.h"

int legal_path(const char *path) {
    if (!path || *path == '/' || strchr(path, '#')) return 0;
    for (const char *p = path; p; p = strchr(p, '/')) {
        if (*p == '/') p++;
        if (p[0] != '.') continue;
        // ".." as a whole component, or "." with a component after it.
        if (p[1] == '.' && (p[2] == '/' || p[2] == '\0')) return 0;
        if (p[1] == '/') return 0;
    }
    return 1;
}

const char *check_valid_path(const char *path, object_t *call_object, const char *call_fun,
                             int writeflg) {
    if (!call_object || (call_object->flags & O_DESTRUCTED)) return nullptr;
    copy_and_push_string(path);
    push_object(call_object);
    push_constant_string(call_fun);
    master_result_t r = apply_master_ob(writeflg ? APPLY_VALID_WRITE : APPLY_VALID_READ, 3);
    if (r.called()) {
        if (r.value->type == T_NUMBER && r.value->u.number == 0) return nullptr;
        if (r.value->type != T_STRING) {
            free_svalue(&apply_ret_value, "check_valid_path");
            apply_ret_value =
                svalue_t{T_STRING, STRING_MALLOC, 0, {.string = int_string_copy(path)}};
        }
    } else {
        free_svalue(&apply_ret_value, "check_valid_path");
        apply_ret_value = svalue_t{T_STRING, STRING_MALLOC, 0, {.string = int_string_copy(path)}};
    }
    const char *checked = apply_ret_value.u.string;
    if (*checked == '/') checked++;
    if (!*checked) checked = ".";
    return legal_path(checked) ? checked : nullptr;
}
