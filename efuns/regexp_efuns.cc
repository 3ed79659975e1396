// The regular-expression efuns: regexp (one string, or the strings of an
// array that match) and reg_assoc (a string cut into matched and unmatched
// pieces, each with a token).
#include <cstdint>
#include <cstring>
#include <vector>

#include "compiler/efun_table.h"
#include "base/errors.h"
#include "efuns/regexp.h"
#include "values/array.h"
#include "interpreter/frame.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// regexp flag bits of the array form.
constexpr int REGEXP_WITH_POSITIONS = 1;
constexpr int REGEXP_NOT_MATCHING = 2;

bool match_single_regexp(const char *s, const char *pattern) {
    regexp_ptr reg = efun_regcomp(pattern);
    return efun_regexec(reg.get(), s);
}

array_t *match_regexp(array_t *a, const char *pattern, int flag) {
    if (a->size == 0) return &the_null_array;
    regexp_ptr reg = efun_regcomp(pattern);
    bool want = !(flag & REGEXP_NOT_MATCHING);
    std::vector<bool> selected(a->size);
    int count = 0;
    for (uint32_t i = 0; i < a->size; i++) {
        const svalue_t *v = &a->item[i];
        if (v->type != T_STRING) continue;
        if (efun_regexec(reg.get(), v->u.string) == want) {
            selected[i] = true;
            count++;
        }
    }
    int per_item = flag & REGEXP_WITH_POSITIONS ? 2 : 1;
    array_t *r = allocate_empty_array(count * per_item);
    svalue_t *out = r->item;
    for (uint32_t i = 0; i < a->size; i++) {
        if (!selected[i]) continue;
        assign_svalue_no_free(out++, &a->item[i]);
        if (per_item == 2) *out++ = {T_NUMBER, 0, 0, {.number = static_cast<int32_t>(i + 1)}};
    }
    return r;
}

// One match that reg_assoc takes: where it lies and whose token it gets.
struct assoc_match {
    const char *start, *end;
    uint32_t pattern;
};

// The matches of reg_assoc, from the start of s: at each position the match
// that starts there, or else the earliest one (the first pattern on equal
// starts).
std::vector<assoc_match> assoc_scan(const char *s, const std::vector<regexp_ptr> &regs) {
    std::vector<assoc_match> found;
    const char *p = s;
    while (*p) {
        assoc_match best{nullptr, nullptr, 0};
        for (uint32_t i = 0; i < regs.size(); i++) {
            regexp *r = regs[i].get();
            if (!efun_regexec(r, p)) continue;
            if (best.start == nullptr || r->startp[0] < best.start)
                best = {r->startp[0], r->endp[0], i};
            if (best.start == p) break;
        }
        if (best.start == nullptr) break;
        // 2n + 1 pieces must still fit in an array.
        if (2 * (found.size() + 1) + 1 > static_cast<size_t>(array_size_limit()))
            error("Illegal array size.\n");
        found.push_back(best);
        p = best.end;
        if (best.start == best.end) {
            if (*p == '\0') break;
            p++;
        }
    }
    return found;
}

void set_piece(svalue_t *slot, const char *from, const char *to) {
    size_t len = static_cast<size_t>(to - from);
    char *text = int_new_string(len);
    memcpy(text, from, len);
    text[len] = '\0';
    slot->type = T_STRING;
    slot->subtype = STRING_MALLOC;
    slot->u.string = text;
}

// Builds ({ pieces, tokens }) on the stack top.
void push_assoc_result(const char *s, const std::vector<assoc_match> &found, array_t *tok,
                       const svalue_t *def) {
    int total = static_cast<int>(2 * found.size() + 1);
    // Held by the stack while it is filled, so that an error releases it.
    push_refed_array(allocate_array(2));
    array_t *result = sp->u.arr;
    array_t *pieces = allocate_array(total);
    result->item[0] = {T_ARRAY, 0, 0, {.arr = pieces}};
    array_t *tokens = allocate_array(total);
    result->item[1] = {T_ARRAY, 0, 0, {.arr = tokens}};

    const char *from = s;
    int j = 0;
    for (const assoc_match &m : found) {
        set_piece(&pieces->item[j], from, m.start);
        assign_svalue_no_free(&tokens->item[j++], def);
        set_piece(&pieces->item[j], m.start, m.end);
        assign_svalue_no_free(&tokens->item[j++], &tok->item[m.pattern]);
        from = m.end;
    }
    set_piece(&pieces->item[j], from, from + strlen(from));
    assign_svalue_no_free(&tokens->item[j], def);
}

} // namespace

void f_regexp() {
    int num_arg = st_num_arg;
    svalue_t *arg = sp - num_arg + 1;
    if (arg[0].type == T_STRING) {
        if (num_arg == 3) error("3rd argument illegal for regexp(string, string)\n");
        bool matched = match_single_regexp(arg[0].u.string, arg[1].u.string);
        pop_n_elems(num_arg);
        push_number(matched ? 1 : 0);
        return;
    }
    int flag = 0;
    if (num_arg == 3) {
        if (arg[2].type != T_NUMBER) error("Bad argument 3 to regexp()\n");
        flag = arg[2].u.number;
    }
    array_t *r = match_regexp(arg[0].u.arr, arg[1].u.string, flag);
    pop_n_elems(num_arg);
    push_refed_array(r);
}

void f_reg_assoc() {
    int num_arg = st_num_arg;
    svalue_t *arg = sp - num_arg + 1;
    if (arg[2].type != T_ARRAY) error("Bad argument 3 to reg_assoc()\n");
    array_t *pat = arg[1].u.arr, *tok = arg[2].u.arr;
    if (pat->size != tok->size) error("Pattern and token array sizes must be identical.\n");
    for (uint32_t i = 0; i < pat->size; i++)
        if (pat->item[i].type != T_STRING) error("Non-string found in pattern array.\n");

    std::vector<regexp_ptr> regs;
    regs.reserve(pat->size);
    for (uint32_t i = 0; i < pat->size; i++)
        regs.push_back(efun_regcomp(pat->item[i].u.string));
    std::vector<assoc_match> found = assoc_scan(arg[0].u.string, regs);
    regs.clear();

    const svalue_t *def = num_arg == 4 ? &arg[3] : &const0;
    push_assoc_result(arg[0].u.string, found, tok, def);
    svalue_t result = *sp--; // leaves the stack with its reference
    pop_n_elems(num_arg);
    push_refed_value(result);
}
