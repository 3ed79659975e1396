// The container efuns over mappings and arrays: keys, values, map_delete,
// member_array and match_path.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "compiler/efun_table.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "values/array.h"
#include "values/mapping.h"
#include "values/object.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// member_array of a string: the first byte at or after start equal to the
// low byte of item; the byte 0 is found at the terminating end.
int32_t member_string(const svalue_t *item, const svalue_t *where, int32_t start) {
    if (item->type != T_NUMBER)
        bad_argument(const_cast<svalue_t *>(item), T_NUMBER, 1, F_MEMBER_ARRAY);
    size_t len = SVALUE_STRLEN(where);
    if (static_cast<size_t>(start) > len)
        error("Index to start search from in member_array() is > string length.\n");
    auto c = static_cast<unsigned char>(item->u.number & 0xff);
    if (c == 0) return static_cast<int32_t>(len);
    const char *s = where->u.string;
    const void *hit = memchr(s + start, c, len - static_cast<size_t>(start));
    return hit ? static_cast<int32_t>(static_cast<const char *>(hit) - s) : -1;
}

// Whether the array slot v matches item. A destructed object in v becomes
// the undefined zero first, which then matches only the number 0.
bool member_matches(const svalue_t *item, svalue_t *v) {
    if (v->type == T_OBJECT && (v->u.ob->flags & O_DESTRUCTED)) {
        free_svalue(v, "member_array");
        *v = const0u;
        return item->type == T_NUMBER && item->u.number == 0;
    }
    if (v->type != item->type) return false;
    switch (v->type) {
    case T_STRING: {
        if (v->u.string == item->u.string) return true;
        size_t len = SVALUE_STRLEN(v);
        return len == SVALUE_STRLEN(item) && memcmp(v->u.string, item->u.string, len) == 0;
    }
    case T_NUMBER:
        return v->u.number == item->u.number;
    case T_REAL:
        return v->u.real == item->u.real;
    case T_ARRAY:
    case T_MAPPING:
    case T_FUNCTION:
    case T_BUFFER:
    case T_OBJECT:
        return v->u.refed == item->u.refed;
    default: // class instances never match
        return false;
    }
}

int32_t member_in_array(const svalue_t *item, array_t *a, int32_t start) {
    for (uint32_t i = static_cast<uint32_t>(start); i < a->size; i++)
        if (member_matches(item, &a->item[i])) return static_cast<int32_t>(i);
    return -1;
}

} // namespace

void f_keys() {
    array_t *a = mapping_indices(sp->u.map);
    free_mapping(sp->u.map);
    *sp = svalue_t{T_ARRAY, 0, 0, {.arr = a}};
}

void f_values() {
    array_t *a = mapping_values(sp->u.map);
    free_mapping(sp->u.map);
    *sp = svalue_t{T_ARRAY, 0, 0, {.arr = a}};
}

void f_map_delete() {
    mapping_delete(sp[-1].u.map, sp);
    pop_2_elems();
}

void f_member_array() {
    int32_t start = 0;
    if (st_num_arg == 3) {
        if (sp->type != T_NUMBER) bad_argument(sp, T_NUMBER, 3, F_MEMBER_ARRAY);
        start = sp->u.number;
        if (start < 0) bad_arg(3, F_MEMBER_ARRAY);
        pop_stack();
    }
    svalue_t *item = sp - 1, *where = sp;
    int32_t r = where->type == T_STRING ? member_string(item, where, start)
                                        : member_in_array(item, where->u.arr, start);
    pop_2_elems();
    push_number(r);
}

// The value under the longest leading part of the path that is a key: the
// prefixes grow one component at a time, a run of "/" counting as one.
void f_match_path() {
    mapping_t *m = sp[-1].u.map;
    const char *p = sp->u.string;
    std::string prefix;
    const svalue_t *found = nullptr;
    while (*p) {
        const char *end = strchrnul(p, '/');
        prefix.append(p, end);
        p = end;
        if (*p == '/') {
            while (*p == '/')
                p++;
            if (*p || prefix.empty()) prefix += '/';
        }
        const svalue_t *v = find_string_in_mapping(m, prefix.c_str());
        if (v != &const0u) found = v;
    }
    svalue_t r = const0u;
    if (found) assign_svalue_no_free(&r, found);
    pop_2_elems();
    push_refed_value(r);
}
