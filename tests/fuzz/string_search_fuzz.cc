// Fuzz target for the string efuns that search and edit text in place:
// replace_string, strsrch and the bit strings, each checked against a
// plain reference written here with std::string. The input is a control
// byte, two count bytes, then the text, the pattern and the replacement,
// split at zero bytes. The maximum string length is small (64), so that
// results near it are common. Any difference from the reference aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/errors.h"
#include "compiler/efun_table.h"
#include "interpreter/frame.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

constexpr int MAX_LENGTH = 64;
constexpr int MAX_BITS = 600;

[[noreturn]] void differs(const char *what, const std::string &a, const std::string &b,
                          const std::string &c) {
    fprintf(stderr, "%s differs for \"%s\" \"%s\" \"%s\"\n", what, a.c_str(), b.c_str(),
            c.c_str());
    abort();
}

void push_text(const std::string &s) {
    char *t = int_new_string(s.size());
    memcpy(t, s.data(), s.size());
    t[s.size()] = '\0';
    push_malloced_string(t);
}

// The text of the string on the stack top, checked against its recorded
// length, and popped.
std::string pop_text() {
    if (sp->type != T_STRING) abort();
    std::string s(sp->u.string);
    if (s.size() != SVALUE_STRLEN(sp)) abort();
    pop_stack();
    return s;
}

int32_t pop_number() {
    if (sp->type != T_NUMBER) abort();
    int32_t n = sp->u.number;
    pop_stack();
    return n;
}

// ==== replace_string ====

// The reference: occurrences counted from 1 without overlap, those in
// [first, last] replaced; "undefined" when a growing result reaches the
// maximum length.
bool reference_replace(const std::string &s, const std::string &p, const std::string &r,
                       int first, int last, std::string *out) {
    if (last == 0) last = MAX_LENGTH;
    if (last < first || p.empty()) {
        *out = s;
        return true;
    }
    std::string result;
    size_t pos = 0;
    int count = 0;
    for (size_t at; count < last && (at = s.find(p, pos)) != std::string::npos;) {
        count++;
        result += s.substr(pos, at - pos);
        result += count >= first ? r : p;
        pos = at + p.size();
    }
    result += s.substr(pos);
    if (r.size() > p.size() && result.size() >= size_t(MAX_LENGTH) && result != s) return false;
    *out = result;
    return true;
}

void check_replace(const std::string &s, const std::string &p, const std::string &r, int num_arg,
                   int a4, int a5) {
    push_text(s);
    push_text(p);
    push_text(r);
    if (num_arg >= 4) push_number(a4);
    if (num_arg == 5) push_number(a5);
    st_num_arg = num_arg;
    f_replace_string();
    int first = num_arg == 5 ? a4 : 0, last = num_arg == 5 ? a5 : num_arg == 4 ? a4 : 0;
    std::string want;
    bool defined = reference_replace(s, p, r, first, last, &want);
    if (!defined) {
        if (sp->type != T_NUMBER || sp->subtype != NUMBER_UNDEFINED)
            differs("replace_string's refusal", s, p, r);
        pop_stack();
        return;
    }
    if (pop_text() != want) differs("replace_string", s, p, r);
}

// ==== strsrch ====

void check_strsrch(const std::string &s, const std::string &p, bool from_end) {
    size_t want = p.empty() || p.size() > s.size() ? std::string::npos
                  : from_end                       ? s.rfind(p)
                                                   : s.find(p);
    push_text(s);
    push_text(p);
    push_number(from_end);
    st_num_arg = 3;
    f_strsrch();
    int32_t got = pop_number();
    if (got != (want == std::string::npos ? -1 : int32_t(want))) differs("strsrch", s, p, "");
}

// ==== Bit strings ====

bool bit_of(const std::string &bits, int n) {
    size_t c = size_t(n / 6);
    return c < bits.size() && ((bits[c] - ' ') >> (n % 6) & 1);
}

void check_bits(std::string bits, int n, int start) {
    // Only legal characters: the blank plus six bits.
    for (char &c : bits)
        c = char(' ' + (c & 63));
    std::string before = bits;

    push_text(bits);
    push_number(start);
    f_next_bit();
    int want = -1;
    for (int b = start > 0 ? start + 1 : 0; b < int(bits.size()) * 6; b++)
        if (bit_of(bits, b)) {
            want = b;
            break;
        }
    if (pop_number() != want) differs("next_bit", bits, std::to_string(start), "");

    push_text(bits);
    push_number(n);
    f_set_bit();
    std::string set = pop_text();
    push_text(set);
    push_number(n);
    f_clear_bit();
    std::string cleared = pop_text();
    for (int b = 0; b < int(set.size()) * 6; b++) {
        bool was = bit_of(before, b);
        if (bit_of(set, b) != (b == n || was) || bit_of(cleared, b) != (b != n && was))
            differs("set_bit or clear_bit", before, std::to_string(n), std::to_string(b));
    }
    if (cleared.size() != std::max(before.size(), size_t(n / 6 + 1)))
        differs("the length after set_bit", before, std::to_string(n), "");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = false;
    if (!started) {
        config_int[CFG_HASH_TABLE_SIZE - BASE_CONFIG_INT] = 1024;
        config_int[CFG_MAX_BITS_IN_A_BITFIELD - BASE_CONFIG_INT] = MAX_BITS;
        init_strings();
        init_constant_values();
        init_instrs();
        max_string_length = MAX_LENGTH;
        started = true;
    }
    if (size < 3) return 0;
    uint8_t control = data[0];
    int a4 = int8_t(data[1]) % 8, a5 = int8_t(data[2]) % 8;
    std::vector<std::string> parts(3);
    size_t k = 0;
    for (size_t i = 3; i < size; i++) {
        if (data[i] == 0) {
            if (++k == parts.size()) break;
        } else {
            parts[k] += char(data[i]);
        }
    }
    const std::string &s = parts[0], &p = parts[1], &r = parts[2];

    svalue_t *base = sp;
    try {
        check_replace(s, p, r, 3 + control % 3, a4, a5);
        check_strsrch(s, p, control & 4);
        check_bits(s, (data[1] | data[2] << 8) % MAX_BITS, int8_t(data[2]) * 3);
    } catch (const error_unwind &) {
        abort(); // none of these inputs may raise an error
    }
    if (sp != base) abort();
    return 0;
}
