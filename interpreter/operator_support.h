// Small helpers shared by the operator files: wrapping integer arithmetic,
// result slots, and the concatenation that "+" and "+=" share.
#pragma once

#include <cstdint>
#include <string_view>

#include "values/svalue.h"

namespace ops {

// Signed 32-bit arithmetic that wraps instead of overflowing.
constexpr int32_t add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
constexpr int32_t neg(int32_t a) {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}
// The divisor is not 0. The smallest integer by -1 gives itself, remainder 0.
constexpr int32_t idiv(int32_t a, int32_t b) {
    return b == -1 ? neg(a) : a / b;
}
constexpr int32_t imod(int32_t a, int32_t b) {
    return b == -1 ? 0 : a % b;
}
// Shift counts are taken modulo 32; >> keeps the sign.
constexpr int32_t lsh(int32_t a, int32_t n) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << (n & 31));
}
constexpr int32_t rsh(int32_t a, int32_t n) {
    return a >> (n & 31);
}

inline void set_number(svalue_t *v, int32_t n) {
    v->type = T_NUMBER;
    v->subtype = 0;
    v->u.number = n;
}
inline void set_real(svalue_t *v, float f) {
    v->type = T_REAL;
    v->u.real = f;
}
inline bool is_numeric(const svalue_t *v) {
    return v->type & (T_NUMBER | T_REAL);
}
inline float as_float(const svalue_t *v) {
    return v->type == T_NUMBER ? static_cast<float>(v->u.number) : v->u.real;
}

// The text of a string value.
std::string_view text_of(const svalue_t *s);
// The decimal text of a number ("%d") or a float ("%f") in buf.
std::string_view format_number(char (&buf)[64], const svalue_t *v);
// Makes the string value s the concatenation of its text and tail: a malloced
// string with one reference grows in place, any other is replaced by a new
// malloced string. "Maximum string length exceeded in concatenation.\n"
// beyond the maximum string length, s unchanged.
void append_to_string(svalue_t *s, std::string_view tail);
// A new malloced string value holding head followed by tail, into dest
// (which owns nothing).
void make_concatenation(svalue_t *dest, std::string_view head, std::string_view tail);
// A new buffer holding a's bytes and then b's; "Maximum buffer size exceeded
// in concatenation.\n" beyond the maximum buffer size.
buffer_t *concatenate_buffers(const buffer_t *a, const buffer_t *b);

} // namespace ops
