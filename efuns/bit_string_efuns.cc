// The bit-string efuns: set_bit, clear_bit, test_bit and next_bit.
//
// A bit string is printable text that holds six bits a character: the
// character is the blank plus its six-bit value, so only the characters
// from the blank to "_" are legal, and a blank is six clear bits. Bit n is
// bit n mod 6 of character n / 6.
#include <cstdint>
#include <cstring>

#include "base/config.h"
#include "base/errors.h"
#include "compiler/efun_table.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

constexpr int BITS_PER_CHAR = 6;
constexpr int CHAR_MASK = (1 << BITS_PER_CHAR) - 1;
constexpr unsigned char FIRST_LEGAL = ' ';
constexpr unsigned char LAST_LEGAL = FIRST_LEGAL + CHAR_MASK; // "_"

// The six-bit value of a character (its low six bits past the blank).
int bit_value(unsigned char c) {
    return (c - FIRST_LEGAL) & CHAR_MASK;
}

// The bit number of set_bit or clear_bit, checked against the configured
// maximum and for its sign; the messages differ by the efun.
int32_t checked_bit_number(const char *too_large, const char *negative) {
    int32_t n = sp->u.number, max = CONFIG_INT(CFG_MAX_BITS_IN_A_BITFIELD);
    if (n > max) error(too_large, n, max);
    if (n < 0) error("%s", negative);
    pop_stack();
    return n;
}

// Character c of the (private) string value v, which must be legal.
char &legal_char(svalue_t *v, size_t c, const char *illegal) {
    char &ch = const_cast<char *>(v->u.string)[c];
    auto u = static_cast<unsigned char>(ch);
    if (u < FIRST_LEGAL || u > LAST_LEGAL) error(illegal, static_cast<int>(c));
    return ch;
}

} // namespace

void f_set_bit() {
    int32_t n = checked_bit_number("set_bit() bit requested: %d > maximum bits: %d\n",
                                   "Bad argument 2 (negative) to set_bit().\n");
    size_t c = static_cast<size_t>(n / BITS_PER_CHAR), len = SVALUE_STRLEN(sp);
    if (c < len) {
        unlink_string_svalue(sp);
    } else {
        // Lengthened with blanks (clear bits) up to character c.
        char *t = int_new_string(c + 1);
        memcpy(t, sp->u.string, len);
        memset(t + len, FIRST_LEGAL, c + 1 - len);
        t[c + 1] = '\0';
        free_string_svalue(sp);
        *sp = svalue_t{T_STRING, STRING_MALLOC, 0, {.string = t}};
    }
    char &ch = legal_char(sp, c, "Illegal bit pattern in set_bit character %d\n");
    ch = static_cast<char>(FIRST_LEGAL + (bit_value(ch) | (1 << (n % BITS_PER_CHAR))));
}

void f_clear_bit() {
    int32_t n = checked_bit_number("clear_bit() bit requested : %d > maximum bits: %d\n",
                                   "Bad argument 2 (negative) to clear_bit().\n");
    size_t c = static_cast<size_t>(n / BITS_PER_CHAR);
    if (c >= SVALUE_STRLEN(sp)) return; // beyond the string: already clear
    unlink_string_svalue(sp);
    char &ch = legal_char(sp, c, "Illegal bit pattern in clear_bit character %d\n");
    ch = static_cast<char>(FIRST_LEGAL + (bit_value(ch) & ~(1 << (n % BITS_PER_CHAR))));
}

void f_test_bit() {
    int32_t n = sp->u.number;
    if (n < 0) error("Bad argument 2 (negative) to test_bit().\n");
    pop_stack();
    size_t c = static_cast<size_t>(n / BITS_PER_CHAR);
    int32_t r = 0;
    if (c < SVALUE_STRLEN(sp))
        r = bit_value(static_cast<unsigned char>(sp->u.string[c])) >> (n % BITS_PER_CHAR) & 1;
    free_string_svalue(sp);
    *sp = svalue_t{T_NUMBER, 0, 0, {.number = r}};
}

void f_next_bit() {
    int32_t start = sp->u.number;
    pop_stack();
    const auto *s = reinterpret_cast<const unsigned char *>(sp->u.string);
    size_t len = SVALUE_STRLEN(sp);
    int64_t r = -1;
    // From bit 0 itself when start is not positive, else after bit start.
    bool beyond = len == 0 || (start > 0 && static_cast<size_t>(start / BITS_PER_CHAR) >= len);
    size_t c = 0;
    int mask = CHAR_MASK;
    if (start > 0) {
        c = static_cast<size_t>(start / BITS_PER_CHAR);
        int b = start % BITS_PER_CHAR;
        if (b == BITS_PER_CHAR - 1)
            c++;
        else
            mask &= ~((2 << b) - 1);
    }
    for (; !beyond && c < len; c++, mask = CHAR_MASK) {
        if (int v = bit_value(s[c]) & mask) {
            r = static_cast<int64_t>(c) * BITS_PER_CHAR + __builtin_ctz(unsigned(v));
            break;
        }
    }
    free_string_svalue(sp);
    *sp = svalue_t{T_NUMBER, 0, 0, {.number = static_cast<int32_t>(r)}};
}
