// The conversion efuns to_int and to_float (hidden _to_int and _to_float,
// which the casts compile to). They raise nothing of their own: a text
// without a number reads as the undefined zero or 0.0.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "compiler/efun_table.h"
#include "interpreter/operators.h"
#include "values/buffer.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// A decimal integer at the start of s (after white space and a sign),
// clamped to the 32-bit range; undefined is set when s holds text but no
// digit. `long` is 64-bit here, so the clamp cannot be left to strtol.
int32_t read_int(const char *s, bool *undefined) {
    char *end;
    long n = strtol(s, &end, 10);
    *undefined = end == s && *s != '\0';
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

// A decimal floating-point number at the start of s, 0.0 when there is
// none, narrowed to a float: beyond the float range it is an infinity.
float read_float(const char *s) {
    double d = strtod(s, nullptr);
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return std::copysign(INFINITY, float(d));
    return static_cast<float>(d);
}

// The first four bytes of b as a big-endian signed integer; 0 when b is
// shorter.
int32_t buffer_int(const buffer_t *b) {
    if (b->size < 4) return 0;
    const unsigned char *p = b->item;
    uint32_t u = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return static_cast<int32_t>(u);
}

} // namespace

void f__to_int() {
    svalue_t r{T_NUMBER, 0, 0, {.number = 0}};
    switch (sp->type) {
    case T_REAL:
        r.u.number = float_to_int(sp->u.real);
        break;
    case T_STRING: {
        bool undefined;
        r.u.number = read_int(sp->u.string, &undefined);
        if (undefined) r = const0u;
        break;
    }
    case T_BUFFER:
        r.u.number = buffer_int(sp->u.buf);
        break;
    default: // a number stays as it is
        return;
    }
    free_svalue(sp, "f__to_int");
    *sp = r;
}

void f__to_float() {
    float f;
    switch (sp->type) {
    case T_NUMBER:
        f = static_cast<float>(sp->u.number);
        break;
    case T_STRING:
        f = read_float(sp->u.string);
        break;
    default: // a float stays as it is
        return;
    }
    free_svalue(sp, "f__to_float");
    *sp = svalue_t{T_REAL, 0, 0, {.real = f}};
}
