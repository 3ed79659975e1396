// The 4x4 matrix efuns for three-dimensional transforms: the identity,
// translation, scaling, rotation about an axis and the look-at rotation.
//
// A matrix is an array of 16 floats, row-major (element 4r + c is row r,
// column c). Points are row vectors multiplied on the left, so a
// translation sits in row 3. Every efun but id_matrix stores its result
// back into the array it was given, element by element, so that every
// holder of that array sees it, and returns that array. Products are
// formed in double precision and narrowed to floats as they are stored.
#include <array>
#include <cmath>
#include <cstdio>

#include "base/errors.h"
#include "compiler/efun_table.h"
#include "values/array.h"
#include "values/value_stack.h"

namespace {

using matrix_t = std::array<float, 16>;
using vector_t = std::array<float, 3>;

constexpr double DEGREES_TO_RADIANS = 0.01745329252;

// ==== Matrices of the transforms ====

matrix_t identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// out = a x b.
void mult_matrix(const matrix_t &a, const matrix_t &b, matrix_t &out) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            out[4 * r + c] = static_cast<float>(double(a[4 * r]) * b[c] +
                                                double(a[4 * r + 1]) * b[4 + c] +
                                                double(a[4 * r + 2]) * b[8 + c] +
                                                double(a[4 * r + 3]) * b[12 + c]);
}

void translate_matrix(float x, float y, float z, matrix_t &out) {
    out = identity();
    out[12] = x;
    out[13] = y;
    out[14] = z;
}

void scale_matrix(float x, float y, float z, matrix_t &out) {
    out = identity();
    out[0] = x;
    out[5] = y;
    out[10] = z;
}

// The rotation by a degrees that turns axis i towards axis j: the cosine
// and the sine (each narrowed to a float) in the plane of the two.
void rotation_matrix(int i, int j, float a, matrix_t &out) {
    double radians = a * DEGREES_TO_RADIANS;
    float c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
    out = identity();
    out[4 * i + i] = c;
    out[4 * i + j] = s;
    out[4 * j + i] = -s;
    out[4 * j + j] = c;
}

void rotate_x_matrix(float a, matrix_t &out) {
    rotation_matrix(1, 2, a, out);
}

void rotate_y_matrix(float a, matrix_t &out) {
    rotation_matrix(2, 0, a, out);
}

void rotate_z_matrix(float a, matrix_t &out) {
    rotation_matrix(0, 1, a, out);
}

// ==== Vectors of the look-at rotation ====

// out = to - from.
void points_to_array(vector_t &out, const vector_t &to, const vector_t &from) {
    for (int i = 0; i < 3; i++)
        out[i] = static_cast<float>(double(to[i]) - from[i]);
}

// Scales v to length 1; a vector of length 0 stays as it is.
void normalize_array(vector_t &v) {
    double len = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    if (len == 0) return;
    for (float &x : v)
        x = static_cast<float>(x / len);
}

// out = a x b.
void cross_product(vector_t &out, const vector_t &a, const vector_t &b) {
    out[0] = static_cast<float>(double(a[1]) * b[2] - double(a[2]) * b[1]);
    out[1] = static_cast<float>(double(a[2]) * b[0] - double(a[0]) * b[2]);
    out[2] = static_cast<float>(double(a[0]) * b[1] - double(a[1]) * b[0]);
}

float dot_product(const vector_t &a, const vector_t &b) {
    return static_cast<float>(double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2]);
}

// The trace of the look-at steps, on the driver's standard error.
void print_array(const vector_t &v, const char *label) {
    fprintf(stderr, "%s:\t%f\t%f\t%f\n", label, v[0], v[1], v[2]);
}

void print_matrix(const matrix_t &m, const char *label) {
    fprintf(stderr, "%s:\n", label);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++)
            fprintf(stderr, "%f\t", m[4 * r + c]);
        fprintf(stderr, "\n");
    }
}

// The rotation that looks from the eye point (the translation row of m)
// towards (x, y, z), keeping m's first column as the up direction's guide.
void lookat_rotate(const matrix_t &m, float x, float y, float z, matrix_t &out) {
    vector_t lp{x, y, z}, ep{m[12], m[13], m[14]};
    vector_t n, u{m[0], m[4], m[8]}, v;
    points_to_array(n, lp, ep);
    normalize_array(n);
    cross_product(v, n, u);
    normalize_array(v);
    cross_product(u, v, n);
    normalize_array(u);
    out = {u[0], v[0], n[0], 0, u[1], v[1], n[1], 0, u[2], v[2], n[2], 0,
           dot_product(u, ep), dot_product(v, ep), dot_product(n, ep), 1};
    print_array(lp, "look point");
    print_array(ep, "eye point");
    print_array(n, "normal array");
    print_array(v, "V = N x U");
    print_array(u, "U = V x N");
    print_matrix(out, "final matrix");
}

// ==== The efuns' arguments and results ====

// The matrix of argument 1. Anything but an array of exactly 16 floats is
// refused: the transforms read and write all 16 elements.
matrix_t matrix_argument(const svalue_t *arg, int instr) {
    const array_t *a = arg->u.arr;
    bool ok = a->size == 16;
    for (uint32_t i = 0; ok && i < 16; i++)
        ok = a->item[i].type == T_REAL;
    if (!ok)
        error("Bad argument 1 (not an array of 16 floats) to %s().\n", query_instr_name(instr));
    matrix_t m;
    for (int i = 0; i < 16; i++)
        m[i] = a->item[i].u.real;
    return m;
}

// Stores m into the array of the matrix argument arg (which holds only
// floats) and drops the arguments above it, leaving that array as the
// result.
void store_matrix_result(svalue_t *arg, const matrix_t &m) {
    array_t *a = arg->u.arr;
    for (int i = 0; i < 16; i++)
        a->item[i].u.real = m[i];
    pop_n_elems(static_cast<int>(sp - arg));
}

// m x (the fixed matrix that build makes from the efun's float arguments).
template <class Build> void transform(int instr, int nfloats, Build build) {
    svalue_t *arg = sp - nfloats;
    matrix_t m = matrix_argument(arg, instr), fixed, out;
    build(arg + 1, fixed);
    mult_matrix(m, fixed, out);
    store_matrix_result(arg, out);
}

} // namespace

void f_id_matrix() {
    array_t *a = int_allocate_empty_array(16);
    matrix_t m = identity();
    for (int i = 0; i < 16; i++)
        a->item[i] = svalue_t{T_REAL, 0, 0, {.real = m[i]}};
    push_refed_array(a);
}

void f_translate() {
    transform(F_TRANSLATE, 3, [](const svalue_t *f, matrix_t &out) {
        translate_matrix(f[0].u.real, f[1].u.real, f[2].u.real, out);
    });
}

void f_scale() {
    transform(F_SCALE, 3, [](const svalue_t *f, matrix_t &out) {
        scale_matrix(f[0].u.real, f[1].u.real, f[2].u.real, out);
    });
}

void f_rotate_x() {
    transform(F_ROTATE_X, 1,
              [](const svalue_t *f, matrix_t &out) { rotate_x_matrix(f[0].u.real, out); });
}

void f_rotate_y() {
    transform(F_ROTATE_Y, 1,
              [](const svalue_t *f, matrix_t &out) { rotate_y_matrix(f[0].u.real, out); });
}

void f_rotate_z() {
    transform(F_ROTATE_Z, 1,
              [](const svalue_t *f, matrix_t &out) { rotate_z_matrix(f[0].u.real, out); });
}

void f_lookat_rotate() {
    svalue_t *arg = sp - 3;
    matrix_t m = matrix_argument(arg, F_LOOKAT_ROTATE), out;
    lookat_rotate(m, arg[1].u.real, arg[2].u.real, arg[3].u.real, out);
    store_matrix_result(arg, out);
}
