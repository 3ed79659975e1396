// sscanf: takes a string apart by a format into the instruction's result
// slots. The format has literal text, "%%", "%d", "%x", "%f", "%s",
// "%(re)" (a regular expression) and "%*" (match without storing); a "%s"
// looks ahead to where the next piece of the format begins. Input that does
// not fit ends the scan, leaving the unfilled slots T_INVALID so that their
// variables keep their values.
#include "interpreter/sscanf.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "interpreter/bytecode.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/upcalls.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

bool is_digit(char c) {
    return isdigit(static_cast<unsigned char>(c));
}

// ==== Reading numbers ====

// strtol's reading (white space, sign, for base 16 an optional "0x"), with
// the value clamped to the 32-bit range that script numbers have.
int32_t read_number(const char *p, int base, const char **end) {
    char *stop;
    long n = strtol(p, &stop, base);
    *end = stop;
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

// ==== The scan ====

struct scan_t {
    const char *in;  // input position
    const char *fmt; // format position
    svalue_t *arg;   // the next result slot; they are filled downward
    int num_arg;     // result slots left
    int count;       // conversions matched

    void store(svalue_t v) {
        *arg-- = v;
        num_arg--;
    }
    void store_number(int32_t n) { store(svalue_t{T_NUMBER, 0, 0, {.number = n}}); }
    void store_real(float f) { store(svalue_t{T_REAL, 0, 0, {.real = f}}); }
    // A piece of the input, copied at its length.
    void store_text(const char *from, const char *to) {
        char *s = int_new_string(size_t(to - from));
        memcpy(s, from, size_t(to - from));
        store(svalue_t{T_STRING, STRING_MALLOC, 0, {.string = s}});
    }
    // The input from p to its end (cut to the string length limit).
    void store_rest(const char *p) {
        store(svalue_t{T_STRING, STRING_MALLOC, 0, {.string = int_string_copy(p)}});
    }
};

// The ")" that closes a regular expression starting at p (just after its
// "("): parentheses nest, a backslash takes the next character literally.
// A format that ends first is an error that shows the text from p (the text
// after a "%s" has a blank before its colon).
const char *regexp_close(const char *p, bool after_string) {
    int depth = 1;
    for (const char *q = p;; q++) {
        if (*q == '\\') {
            if (*++q) continue;
        } else if (*q == '(') {
            depth++;
            continue;
        } else if (*q == ')') {
            if (--depth == 0) return q;
            continue;
        } else if (*q) {
            continue;
        }
        if (after_string) error("Bad regexp format : '%%%s' in sscanf format string\n", p);
        error("Bad regexp format: '%%%s' in sscanf format string\n", p);
    }
}

// Compiles the expression from p to close and finds its leftmost match in
// the input; true with its bounds.
bool find_regexp(const char *p, const char *close, const char *in, const char **start,
                 const char **end) {
    std::string pattern(p, close);
    return regexp_first_match(pattern.c_str(), in, start, end);
}

// Where the text of a "%s" ends when the directive X follows it: before the
// first place where X could begin. The end of the input when there is none.
const char *lookahead_end(const char *p, char x) {
    switch (x) {
    case 'd':
        while (*p && !is_digit(*p))
            p++;
        return p;
    case 'f':
        while (*p && !is_digit(*p) && !(*p == '.' && is_digit(p[1])))
            p++;
        return p;
    case 'x':
        // Only a number written with its "0x" is found; any other "0" is
        // passed over with the character after it.
        while (*p) {
            if (*p != '0') {
                p++;
            } else if ((p[1] == 'x' || p[1] == 'X') && isxdigit(static_cast<unsigned char>(p[2]))) {
                return p;
            } else {
                p++;
                if (*p) p++;
            }
        }
        return p;
    default: // '%'
        return p + strcspn(p, "%");
    }
}

// "%s" followed by another directive ("%X" or "%*X"); s.fmt is at the
// second "%". False when the scan ends.
bool string_then_directive(scan_t &s, bool skip) {
    s.fmt++;
    bool skip2 = *s.fmt == '*';
    if (skip2) s.fmt++;
    char x = *s.fmt;
    int need = !skip + !skip2;
    if (x != '%' && s.num_arg < need) error("Too few arguments to sscanf().\n");
    s.count++; // the "%s"
    switch (x) {
    case 's':
        error("Illegal to have 2 adjacent %%s's in format string in sscanf()\n");
    case '\0':
        error("Format string can't end in '%%'.\n");
    case '(': {
        const char *p = s.fmt + 1;
        const char *close = regexp_close(p, true);
        const char *start, *end;
        if (!find_regexp(p, close, s.in, &start, &end)) {
            if (!skip) s.store_rest(s.in);
            return false;
        }
        if (!skip) s.store_text(s.in, start);
        if (!skip2) s.store_text(start, end);
        s.count++;
        s.in = end;
        s.fmt = close + 1;
        return true;
    }
    case 'd':
    case 'f':
    case 'x':
    case '%':
        break;
    default:
        error("Bad type : '%%%c' in sscanf() format string\n", x);
    }
    const char *at = lookahead_end(s.in, x);
    if (!*at) {
        if (!skip) s.store_rest(s.in);
        return false;
    }
    if (!skip) s.store_text(s.in, at);
    const char *after;
    if (x == 'f') {
        float f = _strtof(at, &after);
        if (!skip2) s.store_real(f);
    } else if (x == '%') {
        after = at + 1;
    } else {
        int32_t n = read_number(at, x == 'x' ? 16 : 10, &after);
        if (!skip2) s.store_number(n);
    }
    s.count++;
    s.in = after;
    s.fmt++;
    return true;
}

// A "%s"; s.fmt is just after it. False when the scan ends.
bool string_conversion(scan_t &s, bool skip) {
    if (!*s.fmt) {
        if (!skip) s.store_rest(s.in);
        s.count++;
        return false;
    }
    if (*s.fmt == '%') return string_then_directive(s, skip);
    // Literal text up to the next directive: the first place it occurs
    // ends the string.
    size_t len = strcspn(s.fmt, "%");
    std::string literal(s.fmt, len);
    const char *found = strstr(s.in, literal.c_str());
    if (!found) return false;
    if (!skip) s.store_text(s.in, found);
    s.count++;
    s.in = found + len;
    s.fmt += len;
    return true;
}

// One conversion; s.fmt is just after its "%" (and "*"). False when the
// scan ends.
bool conversion(scan_t &s, bool skip) {
    char type = *s.fmt;
    if (type) s.fmt++;
    switch (type) {
    case 'd':
    case 'x': {
        const char *after;
        int32_t n = read_number(s.in, type == 'x' ? 16 : 10, &after);
        if (after == s.in) return false;
        if (!skip) s.store_number(n);
        s.in = after;
        break;
    }
    case 'f': {
        const char *after;
        float f = _strtof(s.in, &after);
        if (after == s.in) return false;
        if (!skip) s.store_real(f);
        s.in = after;
        break;
    }
    case '(': {
        const char *close = regexp_close(s.fmt, false);
        const char *start, *end;
        if (!find_regexp(s.fmt, close, s.in, &start, &end) || start != s.in) return false;
        if (!skip) s.store_text(start, end);
        s.in = end;
        s.fmt = close + 1;
        break;
    }
    case 's':
        return string_conversion(s, skip);
    case '\0':
        // "%*" at the very end: there is no letter to name.
        error("Format string cannot end in '%%' in sscanf()\n");
    default:
        error("Bad type : '%%%c' in sscanf() format string\n", type);
    }
    s.count++;
    return true;
}

// Literal text of the format against the input, up to the next directive.
// False when they differ (the end of the input included).
bool match_literal(scan_t &s) {
    while (*s.fmt) {
        if (*s.fmt == '%') {
            if (s.fmt[1] == '\0') error("Format string cannot end in '%%' in sscanf()\n");
            if (s.fmt[1] != '%') return true;
            s.fmt++;
        }
        if (*s.in != *s.fmt) return false;
        s.in++;
        s.fmt++;
    }
    return true;
}

} // namespace

// ==== The float reader ====

float _strtof(const char *nptr, const char **endptr) {
    const char *p = nptr;
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    bool digits = false;
    float value = 0.0f;
    for (; is_digit(*p); p++) {
        value = static_cast<float>(value * 10.0 + (*p - '0'));
        digits = true;
    }
    if (*p == '.') {
        p++;
        long double divisor = 1.0L;
        for (; is_digit(*p); p++) {
            divisor *= 10.0L;
            value = static_cast<float>(value + (*p - '0') / divisor);
            digits = true;
        }
    }
    if (endptr) *endptr = digits ? p : nptr;
    return negative ? -value : value;
}

// ==== The engine and its instruction ====

int inter_sscanf(svalue_t *arg, svalue_t *s0, svalue_t *s1, int num_arg) {
    if (s0->type != T_STRING) bad_argument(s0, T_STRING, 1, F_SSCANF);
    if (s1->type != T_STRING) bad_argument(s1, T_STRING, 2, F_SSCANF);
    scan_t s{s0->u.string, s1->u.string, arg, num_arg, 0};
    for (;;) {
        if (!match_literal(s)) break;
        if (!*s.fmt) {
            // Input left over goes to the next slot, when there is one.
            if (*s.in && s.num_arg > 0) {
                s.store_rest(s.in);
                s.count++;
            }
            break;
        }
        s.fmt++;
        bool skip = *s.fmt == '*';
        if (skip)
            s.fmt++;
        else if (s.num_arg < 1)
            error("Too few arguments to sscanf()\n");
        if (!conversion(s, skip)) break;
    }
    return s.count;
}

// Stack: the input and the format on top. The input's slot becomes the count
// and the N slots above it the result slots, which the assignments compiled
// after the instruction pop, the first value into the first variable.
void f_sscanf() {
    int num_arg = *pc++;
    check_stack(num_arg + 1);
    svalue_t *result = sp - 1;
    result[num_arg + 2] = result[1];
    result[num_arg + 1] = result[0];
    for (int i = 1; i <= num_arg; i++)
        result[i] = svalue_t{T_INVALID, 0, 0, {.number = 0}};
    result[0] = svalue_t{T_NUMBER, 0, 0, {.number = 0}};
    sp = result + num_arg + 2;
    int count = inter_sscanf(result + num_arg, result + num_arg + 1, result + num_arg + 2, num_arg);
    pop_2_elems();
    result[0].u.number = count;
}
