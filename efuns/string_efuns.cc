// The string efuns: case changes (capitalize, lower_case, upper_case),
// comparison (strcmp), searching (strsrch), substitution (replace_string)
// and repetition (repeat_string).
//
// An efun that changes its argument's text makes the string private first
// (unlink_string_svalue) and leaves the argument slot itself as its result,
// so no other holder of the string sees the change. Searches use the C
// library's memmem, which is linear in the length of the text whatever the
// pattern, so no pattern can make a scan quadratic.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/errors.h"
#include "compiler/efun_table.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

constexpr size_t NOT_FOUND = SIZE_MAX;

// ==== Case changes ====

bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}

// Adds `delta` to every character of the string value v that `applies`
// selects. v is made private at the first such character and left as it is
// when there is none.
void change_letters(svalue_t *v, bool (*applies)(char), int delta) {
    const char *s = v->u.string;
    size_t len = SVALUE_STRLEN(v);
    size_t i = 0;
    while (i < len && !applies(s[i]))
        i++;
    if (i == len) return;
    unlink_string_svalue(v);
    char *t = const_cast<char *>(v->u.string);
    for (; i < len; i++)
        if (applies(t[i])) t[i] = static_cast<char>(t[i] + delta);
}

// ==== Searching ====

// The first occurrence of pat in s at or after from, or NOT_FOUND.
size_t find_from(const char *s, size_t len, size_t from, const char *pat, size_t plen) {
    if (from > len) return NOT_FOUND;
    const void *hit = memmem(s + from, len - from, pat, plen);
    return hit ? static_cast<size_t>(static_cast<const char *>(hit) - s) : NOT_FOUND;
}

// The last occurrence of pat in s (plen >= 1), or NOT_FOUND. A longer
// pattern is searched as the first occurrence of its reversal in the
// reversed text, which keeps the search linear.
size_t find_last(const char *s, size_t len, const char *pat, size_t plen) {
    if (plen > len) return NOT_FOUND;
    if (plen == 1) {
        const void *hit = memrchr(s, pat[0], len);
        return hit ? static_cast<size_t>(static_cast<const char *>(hit) - s) : NOT_FOUND;
    }
    std::string rs(std::reverse_iterator(s + len), std::reverse_iterator(s));
    std::string rp(std::reverse_iterator(pat + plen), std::reverse_iterator(pat));
    size_t at = find_from(rs.data(), len, 0, rp.data(), plen);
    return at == NOT_FOUND ? NOT_FOUND : len - plen - at;
}

// ==== Substitution ====

// The positions of the occurrences of pat in s (left to right, without
// overlap, counted from 1) whose number lies in [first, last].
std::vector<size_t> occurrences_to_replace(const char *s, size_t len, const char *pat, size_t plen,
                                           int32_t first, int32_t last) {
    std::vector<size_t> found;
    size_t at = 0;
    for (int64_t count = 1; count <= last; count++) {
        at = find_from(s, len, at, pat, plen);
        if (at == NOT_FOUND) break;
        if (count >= first) found.push_back(at);
        at += plen;
    }
    return found;
}

// Replaces the occurrences at `found` in the string value v in place: the
// replacement is not longer than the pattern, so the text only shrinks.
void replace_in_place(svalue_t *v, const std::vector<size_t> &found, size_t plen, const char *rep,
                      size_t rlen) {
    size_t len = SVALUE_STRLEN(v);
    unlink_string_svalue(v);
    char *t = const_cast<char *>(v->u.string);
    size_t to = found[0], from = found[0];
    for (size_t i = 0; i < found.size(); i++) {
        if (found[i] > from) memmove(t + to, t + from, found[i] - from);
        to += found[i] - from;
        memcpy(t + to, rep, rlen);
        to += rlen;
        from = found[i] + plen;
    }
    memmove(t + to, t + from, len - from);
    to += len - from;
    if (to != len) t = extend_string(t, to);
    t[to] = '\0';
    v->u.string = t;
}

// A new string: s with the occurrences at `found` replaced.
char *replaced_copy(const char *s, size_t len, const std::vector<size_t> &found, size_t plen,
                    const char *rep, size_t rlen, size_t result_len) {
    char *t = int_new_string(result_len);
    char *out = t;
    size_t from = 0;
    for (size_t at : found) {
        memcpy(out, s + from, at - from);
        out += at - from;
        memcpy(out, rep, rlen);
        out += rlen;
        from = at + plen;
    }
    memcpy(out, s + from, len - from);
    t[result_len] = '\0';
    return t;
}

// The number argument of replace_string at position `arg` (1-based).
int32_t number_argument(svalue_t *v, int arg) {
    if (v->type != T_NUMBER) bad_argument(v, T_NUMBER, arg, F_REPLACE_STRING);
    return v->u.number;
}

} // namespace

void f_capitalize() {
    if (SVALUE_STRLEN(sp) == 0 || !is_lower(sp->u.string[0])) return;
    unlink_string_svalue(sp);
    char *t = const_cast<char *>(sp->u.string);
    t[0] = static_cast<char>(t[0] - 'a' + 'A');
}

void f_lower_case() {
    change_letters(sp, is_upper, 'a' - 'A');
}

void f_upper_case() {
    change_letters(sp, is_lower, 'A' - 'a');
}

void f_strcmp() {
    const auto *a = reinterpret_cast<const unsigned char *>(sp[-1].u.string);
    const auto *b = reinterpret_cast<const unsigned char *>(sp->u.string);
    size_t alen = SVALUE_STRLEN(sp - 1), blen = SVALUE_STRLEN(sp);
    size_t n = std::min(alen, blen), i = 0;
    while (i < n && a[i] == b[i])
        i++;
    // The text ends in a NUL, so a prefix compares as the smaller.
    int32_t r = (i < alen ? a[i] : 0) - (i < blen ? b[i] : 0);
    pop_2_elems();
    push_number(r);
}

void f_strsrch() {
    svalue_t *arg = sp - 2;
    const char *s = arg[0].u.string;
    size_t len = SVALUE_STRLEN(arg);
    char one[1];
    const char *pat;
    size_t plen;
    if (arg[1].type == T_NUMBER) {
        // A character code: its low byte, where the byte 0 is no pattern.
        one[0] = static_cast<char>(arg[1].u.number & 0xff);
        pat = one;
        plen = one[0] ? 1 : 0;
    } else {
        pat = arg[1].u.string;
        plen = SVALUE_STRLEN(arg + 1);
    }
    size_t at = NOT_FOUND;
    if (plen > 0 && plen <= len)
        at = arg[2].u.number ? find_last(s, len, pat, plen) : find_from(s, len, 0, pat, plen);
    pop_3_elems();
    push_number(at == NOT_FOUND ? -1 : static_cast<int32_t>(at));
}

void f_replace_string() {
    int num_arg = st_num_arg;
    if (num_arg > 5) error("Too many args to replace_string.\n");
    svalue_t *arg = sp - num_arg + 1;
    int32_t first = 0, last = 0;
    if (num_arg == 4) {
        last = number_argument(arg + 3, 4);
    } else if (num_arg == 5) {
        first = number_argument(arg + 3, 4);
        last = number_argument(arg + 4, 5);
    }
    pop_n_elems(num_arg - 3);
    if (last == 0) last = max_string_length;

    const char *s = arg[0].u.string, *pat = arg[1].u.string, *rep = arg[2].u.string;
    size_t len = SVALUE_STRLEN(arg), plen = SVALUE_STRLEN(arg + 1), rlen = SVALUE_STRLEN(arg + 2);
    std::vector<size_t> found;
    if (last >= first && plen > 0) found = occurrences_to_replace(s, len, pat, plen, first, last);
    if (found.empty()) {
        pop_2_elems();
        return;
    }
    if (rlen <= plen) {
        replace_in_place(arg, found, plen, rep, rlen);
        pop_2_elems();
        return;
    }
    uint64_t result_len = len + found.size() * (rlen - plen);
    if (result_len >= static_cast<uint64_t>(max_string_length)) {
        pop_3_elems();
        push_undefined();
        return;
    }
    char *t = replaced_copy(s, len, found, plen, rep, rlen, result_len);
    pop_3_elems();
    push_malloced_string(t);
}

void f_repeat_string() {
    int32_t n = sp->u.number;
    pop_stack();
    size_t len = SVALUE_STRLEN(sp);
    // An empty text is its own repetition, however large the count.
    if (len == 0) return;
    if (n <= 0) {
        free_string_svalue(sp);
        *sp = svalue_t{T_STRING, STRING_CONSTANT, 0, {.string = ""}};
        return;
    }
    // The product is formed in 64 bits, where it cannot overflow.
    uint64_t limit = static_cast<uint64_t>(max_string_length);
    if (len * static_cast<uint64_t>(n) > limit) n = static_cast<int32_t>(limit / len);
    if (n == 1) return;
    size_t total = len * static_cast<size_t>(n);
    char *t = int_new_string(total);
    if (total > 0) memcpy(t, sp->u.string, len);
    // Each copy doubles what is there.
    for (size_t done = len; done < total;) {
        size_t step = std::min(done, total - done);
        memcpy(t + done, t, step);
        done += step;
    }
    t[total] = '\0';
    free_string_svalue(sp);
    *sp = svalue_t{T_STRING, STRING_MALLOC, 0, {.string = t}};
}
