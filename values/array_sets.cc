// The set operations on arrays (difference, intersection, union): values are
// sorted once in value order, then merged or binary-searched.
#include <algorithm>
#include <cstring>

#include "values/object.h"
#include "base/xalloc.h"
#include "base/errors.h"
#include "values/array.h"
#include "values/stralloc.h"

namespace {

bool is_destructed_object(const svalue_t *v) {
    return v->type == T_OBJECT && (v->u.ob->flags & O_DESTRUCTED);
}

// A destructed object becomes the undefined zero in the slot it sits in.
void clear_destructed(svalue_t *v) {
    if (is_destructed_object(v)) {
        free_svalue(v, "alist_sort");
        *v = const0u;
    }
}

// Normalises a value in place: no destructed object, strings shared.
void normalise_in_place(svalue_t *v) {
    clear_destructed(v);
    if (v->type == T_STRING && v->subtype != STRING_SHARED) {
        char *s = make_shared_string(v->u.string);
        free_string_svalue(v);
        v->u.string = s;
        v->subtype = STRING_SHARED;
    }
}

// A normalised counted copy of *from into the fresh slot *to; a destructed
// object in *from is replaced there first.
void normalised_copy(svalue_t *to, svalue_t *from) {
    clear_destructed(from);
    if (from->type == T_STRING && from->subtype != STRING_SHARED) {
        to->type = T_STRING;
        to->subtype = STRING_SHARED;
        to->u.string = make_shared_string(from->u.string);
    } else {
        assign_svalue_no_free(to, from);
    }
}

// The items of a, normalised and in ascending value order, in a new block;
// moved out of a when move is set, else counted copies.
svalue_t *sorted_values(array_t *a, bool move) {
    uint32_t n = a->size;
    if (n == 0) return nullptr;
    auto *block = static_cast<svalue_t *>(xalloc(n * sizeof(svalue_t)));
    if (move) {
        for (uint32_t i = 0; i < n; i++)
            normalise_in_place(&a->item[i]);
        memcpy(block, a->item, n * sizeof(svalue_t));
    } else {
        for (uint32_t i = 0; i < n; i++)
            normalised_copy(&block[i], &a->item[i]);
    }
    std::sort(block, block + n, [](svalue_t &x, svalue_t &y) { return alist_cmp(&x, &y) < 0; });
    return block;
}

void free_values(svalue_t *block, uint32_t from, uint32_t to) {
    for (uint32_t i = to; i-- > from;)
        free_svalue(&block[i], "free_values");
}

void release_sorted(svalue_t *block, uint32_t n) {
    if (!block) return;
    free_values(block, 0, n);
    xfree(block);
}

// Releases the caller's reference to an operand whose items alist_sort moved
// out (moved) or copied.
void release_operand(array_t *a, bool moved) {
    if (moved)
        free_empty_array(a);
    else
        free_array(a);
}

// Whether the sorted block holds a value equal to *x in value order.
bool sorted_contains(svalue_t *block, uint32_t n, svalue_t *x) {
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        int c = alist_cmp(&block[mid], x);
        if (c == 0) return true;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

// Whether item x of the left operand of a difference occurs in sorted b.
bool occurs_in(svalue_t *sorted, uint32_t n, svalue_t *x) {
    clear_destructed(x);
    if (x->type == T_STRING && x->subtype != STRING_SHARED) {
        // A text missing from the shared table cannot be in b.
        char *s = findstring(x->u.string);
        if (!s) return false;
        svalue_t shared{};
        shared.type = T_STRING;
        shared.subtype = STRING_SHARED;
        shared.u.string = s;
        return sorted_contains(sorted, n, &shared);
    }
    return sorted_contains(sorted, n, x);
}

} // namespace

int alist_cmp(svalue_t *x, svalue_t *y) {
    int64_t a = value_word(x), b = value_word(y);
    if (a != b) return a < b ? -1 : 1;
    if (x->type != y->type) return x->type < y->type ? -1 : 1;
    return 0;
}

svalue_t *alist_sort(array_t *a) {
    return sorted_values(a, a->ref <= 1);
}

array_t *subtract_array(array_t *a, array_t *b) {
    if (b->size == 0) {
        free_array(b);
        return own_array(a);
    }
    if (a->size == 0) {
        free_array(b);
        free_array(a);
        return &the_null_array;
    }
    uint32_t nb = b->size;
    bool b_moved = b->ref <= 1;
    svalue_t *sb = alist_sort(b);
    release_operand(b, b_moved);

    uint32_t na = a->size, kept = 0;
    if (a->ref == 1) {
        // Only the caller holds a: filter it in place.
        for (uint32_t i = 0; i < na; i++) {
            if (occurs_in(sb, nb, &a->item[i]))
                free_svalue(&a->item[i], "subtract_array");
            else
                a->item[kept++] = a->item[i];
        }
        release_sorted(sb, nb);
        if (kept == 0) {
            dealloc_empty_array(a);
            return &the_null_array;
        }
        return resize_array(a, static_cast<int>(kept));
    }
    array_t *r = int_allocate_empty_array(static_cast<int>(na));
    for (uint32_t i = 0; i < na; i++)
        if (!occurs_in(sb, nb, &a->item[i])) assign_svalue_no_free(&r->item[kept++], &a->item[i]);
    release_sorted(sb, nb);
    free_array(a);
    if (kept == 0) {
        dealloc_empty_array(r);
        return &the_null_array;
    }
    return resize_array(r, static_cast<int>(kept));
}

array_t *intersect_array(array_t *a, array_t *b) {
    if (a->size == 0 || b->size == 0) {
        free_array(a);
        free_array(b);
        return &the_null_array;
    }
    uint32_t na = a->size, nb = b->size;
    bool a_moved = a->ref <= 1, b_moved = b->ref <= 1;
    svalue_t *sa = alist_sort(a);
    svalue_t *sb = alist_sort(b);
    release_operand(a, a_moved);
    release_operand(b, b_moved);

    // Walk b's values in ascending order against the sorted a; common
    // values are compacted to the front of sb.
    uint32_t j = 0, kept = 0, i = 0;
    for (; i < nb; i++) {
        int c = 1;
        while (j < na && (c = alist_cmp(&sb[i], &sa[j])) > 0)
            j++;
        if (j == na) break;
        if (c == 0)
            sb[kept++] = sb[i];
        else
            free_svalue(&sb[i], "intersect_array");
    }
    free_values(sb, i, nb);
    array_t *r = int_allocate_empty_array(static_cast<int>(kept));
    memcpy(r->item, sb, kept * sizeof(svalue_t));
    xfree(sb);
    release_sorted(sa, na);
    return r;
}

array_t *union_array(array_t *a, array_t *b) {
    if (a->size == 0) {
        free_array(a);
        return own_array(b);
    }
    if (b->size == 0) {
        free_array(b);
        return own_array(a);
    }
    if (a == b) {
        free_array(b);
        return own_array(a);
    }
    uint32_t na = a->size, nb = b->size;
    if (na + nb > static_cast<uint32_t>(array_size_limit()))
        error("result of array union could be greater than maximum array size.\n");

    // The result starts as all of a, in a's order; a sorted copy of a's
    // values is the side the values of b are matched against.
    svalue_t *sa = sorted_values(a, false);
    array_t *r;
    if (a->ref == 1) {
        r = resize_array(a, static_cast<int>(na + nb));
    } else {
        r = int_allocate_empty_array(static_cast<int>(na + nb));
        for (uint32_t i = 0; i < na; i++)
            assign_svalue_no_free(&r->item[i], &a->item[i]);
        a->ref--;
    }
    bool b_moved = b->ref <= 1;
    svalue_t *sb = alist_sort(b);
    release_operand(b, b_moved);

    uint32_t j = 0, len = na;
    for (uint32_t i = 0; i < nb; i++) {
        int c = 1;
        while (j < na && (c = alist_cmp(&sb[i], &sa[j])) > 0)
            j++;
        if (j < na && c == 0)
            free_svalue(&sb[i], "union_array");
        else
            r->item[len++] = sb[i];
    }
    xfree(sb);
    release_sorted(sa, na);
    return resize_array(r, static_cast<int>(len));
}
