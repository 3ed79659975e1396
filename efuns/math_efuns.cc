// The floating-point efuns: trigonometry, logarithms, powers and rounding.
//
// Script floats are 32-bit; each function is computed in double precision
// from the argument and narrowed back to a float, which replaces the
// argument on the stack. Arguments outside a function's domain raise the
// "math: ..." errors instead of giving a NaN.
#include <cmath>

#include "base/errors.h"
#include "compiler/efun_table.h"
#include "values/value_stack.h"

namespace {

// Replaces the float on the stack top with fn of it.
template <class F> void replace_top(F fn) {
    sp->u.real = static_cast<float>(fn(static_cast<double>(sp->u.real)));
}

// The arc functions take arguments in [-1, 1] only.
void check_unit_range(const char *name) {
    if (sp->u.real < -1.0f) error("math: %s(x) with (x < -1.0)\n", name);
    if (sp->u.real > 1.0f) error("math: %s(x) with (x > 1.0)\n", name);
}

// The logarithms take positive arguments only.
void check_positive(const char *name) {
    if (sp->u.real <= 0.0f) error("math: %s(x) with (x <= 0.0)\n", name);
}

} // namespace

void f_cos() {
    replace_top([](double x) { return std::cos(x); });
}

void f_sin() {
    replace_top([](double x) { return std::sin(x); });
}

void f_tan() {
    replace_top([](double x) { return std::tan(x); });
}

void f_asin() {
    check_unit_range("asin");
    replace_top([](double x) { return std::asin(x); });
}

void f_acos() {
    check_unit_range("acos");
    replace_top([](double x) { return std::acos(x); });
}

void f_atan() {
    replace_top([](double x) { return std::atan(x); });
}

void f_sqrt() {
    if (sp->u.real < 0.0f) error("math: sqrt(x) with (x < 0.0)\n");
    replace_top([](double x) { return std::sqrt(x); });
}

void f_log() {
    check_positive("log");
    replace_top([](double x) { return std::log(x); });
}

void f_log10() {
    check_positive("log10");
    replace_top([](double x) { return std::log10(x); });
}

void f_exp() {
    replace_top([](double x) { return std::exp(x); });
}

void f_floor() {
    replace_top([](double x) { return std::floor(x); });
}

void f_ceil() {
    replace_top([](double x) { return std::ceil(x); });
}

void f_pow() {
    double y = sp->u.real;
    pop_stack();
    replace_top([y](double x) { return std::pow(x, y); });
}
