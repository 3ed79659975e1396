// The math efuns (a table of results, then the errors outside each
// function's domain) and the 4x4 matrix efuns on transforms whose results
// are known, with the array they change in place.

void check(mixed *rows) {
    // A row is the result, the expected value and the label. The whole table is evaluated before
    // check is entered, so a row that may raise an error needs its own catch, or no row would be
    // compared at all.
    foreach (mixed *row in rows)
        expect_eq(row[0], row[1], row[2]);
}

// The difference is tested both ways round, which does the work of an absolute value. The bound
// itself is excluded.
int near(float a, float b) {
    return a - b < 0.000001 && b - a < 0.000001;
}

// Each element of m within rounding of the one of want.
void expect_matrix(float *m, float *want, string what) {
    // A wrong size clears ok before the loop starts, so a short array is never indexed past its
    // end.
    int ok = sizeof(m) == 16;
    // The loop ends at the first element that is off, since ok is part of its condition.
    for (int i = 0; ok && i < 16; i++)
        ok = near(m[i], want[i]);
    // After a failed comparison the two arrays go to expect_same, which receives both of them,
    // where a plain expect would get only a truth value.
    if (ok)
        expect(1, what);
    else
        expect_same(m, want, what);
}

void functions() {
    // check compares these with expect_eq and no tolerance, so the expected values are written as
    // a float holds them. That is why asin of 1 is 1.5707964, although pi / 2 begins 1.5707963.
    check(({
        ({ cos(0.0), 1.0, "cos of 0" }),
        ({ sin(0.0), 0.0, "sin of 0" }),
        ({ tan(0.0), 0.0, "tan of 0" }),
        ({ cos(3.1415927), -1.0, "cos of pi" }),
        ({ asin(1.0), 1.5707964, "asin of 1 is pi / 2 as a float" }),
        ({ asin(-1.0), -1.5707964, "asin of -1: the bound is allowed" }),
        ({ acos(1.0), 0.0, "acos of 1" }),
        ({ acos(-1.0), 3.1415927, "acos of -1 is pi" }),
        ({ atan(1.0), 0.7853982, "atan of 1 is pi / 4" }),
        ({ sqrt(0.0), 0.0, "sqrt of 0" }),
        ({ sqrt(2.25), 1.5, "sqrt of a square" }),
        ({ sqrt(2.0), 1.4142135, "sqrt of 2, narrowed to a float" }),
        ({ log(1.0), 0.0, "log of 1" }),
        ({ log(exp(2.0)), 2.0, "log undoes exp" }),
        ({ exp(1.0), 2.7182817, "exp of 1 is e as a float" }),
        ({ exp(0.0), 1.0, "exp of 0" }),
        ({ log10(1000.0), 3.0, "log10 of 1000" }),
        ({ log10(0.01), -2.0, "log10 of a hundredth" }),
        ({ floor(-1.5), -2.0, "floor rounds down" }),
        ({ ceil(-1.5), -1.0, "ceil rounds up" }),
        ({ floor(2.0), 2.0, "floor of an integral value" }),
        ({ ceil(0.25), 1.0, "ceil of a fraction" }),
        ({ floatp(floor(2.5)), 1, "floor gives a float" }),
        ({ pow(2.0, 10.0), 1024.0, "pow: an integral power" }),
        ({ pow(9.0, 0.5), 3.0, "pow: a root" }),
        ({ pow(2.0, -1.0), 0.5, "pow: a negative power" }),
        ({ pow(0.0, 0.0), 1.0, "pow: 0 to the 0" }),
    }));
    // The bounds differ by function: sqrt accepts 0, which the table above relies on, while log
    // and log10 refuse it. asin and acos accept exactly -1 and 1, so the errors start just beyond
    // them, as with 1.01.
    check(({
        ({ catch(sqrt(-1.0)), "*math: sqrt(x) with (x < 0.0)\n", "sqrt of a negative" }),
        ({ catch(log(0.0)), "*math: log(x) with (x <= 0.0)\n", "log of 0" }),
        ({ catch(log(-2.0)), "*math: log(x) with (x <= 0.0)\n", "log of a negative" }),
        ({ catch(log10(0.0)), "*math: log10(x) with (x <= 0.0)\n", "log10 of 0" }),
        ({ catch(asin(-1.5)), "*math: asin(x) with (x < -1.0)\n", "asin below -1" }),
        ({ catch(asin(1.01)), "*math: asin(x) with (x > 1.0)\n", "asin above 1" }),
        ({ catch(acos(-2.0)), "*math: acos(x) with (x < -1.0)\n", "acos below -1" }),
        ({ catch(acos(1.5)), "*math: acos(x) with (x > 1.0)\n", "acos above 1" }),
    }));
}

void transforms() {
    float *id = ({ 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0,
                   0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0 });
    float *m, *r, *alias;

    m = id_matrix();
    expect_same(m, id, "id_matrix is the identity");
    // Arrays compare by identity, not by content, so two equal matrices are still different. The
    // == checks on matrices below rely on the same rule.
    expect(id_matrix() != id_matrix(), "each id_matrix is a new array");

    r = translate(m, 1.0, 2.0, 3.0);
    expect(r == m, "translate changes the array it was given and returns it");
    // Rows are four elements long, so row 3 starts at index 12.
    expect_same(m[12..14], ({ 1.0, 2.0, 3.0 }), "a translation sits in row 3");
    // The result is dropped on purpose of the check: m itself must have moved, from 1, 2, 3 to 2,
    // 3, 4, while element 15 stays 1.0.
    translate(m, 1.0, 1.0, 1.0);
    expect_same(m[12..15], ({ 2.0, 3.0, 4.0, 1.0 }), "translations add up");

    // Row vectors: a scale after a translation scales the translation too.
    m = scale(translate(id_matrix(), 1.0, 2.0, 3.0), 2.0, 2.0, 2.0);
    expect_same(m, ({ 2.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0,
                      0.0, 0.0, 2.0, 0.0, 2.0, 4.0, 6.0, 1.0 }),
                "scale of a translation doubles the translation row");

    m = rotate_z(id_matrix(), 90.0);
    // The cosine of 90 degrees does not come out as an exact 0 once the angle is converted to
    // radians, so it needs near. The sine rounds to exactly 1.0, and expect_eq can be used for it.
    expect(near(m[0], 0.0) && near(m[5], 0.0), "rotate_z by 90: the cosines are near 0");
    expect_eq(m[1], 1.0, "rotate_z by 90: element 1 is the sine");
    expect_eq(m[4], -1.0, "rotate_z by 90: element 4 is minus the sine");
    m = rotate_x(id_matrix(), 90.0);
    expect_matrix(m, ({ 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0,
                        0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0 }), "rotate_x by 90");
    m = rotate_y(id_matrix(), 90.0);
    expect_matrix(m, ({ 0.0, 0.0, -1.0, 0.0, 0.0, 1.0, 0.0, 0.0,
                        1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0 }), "rotate_y by 90");
    // At 0 degrees the cosine is exactly 1 and the sine exactly 0, so no tolerance is needed.
    expect_same(rotate_x(id_matrix(), 0.0), id, "a rotation by 0 is the identity");

    // The matrix multiplies on the left: the translation turns with it.
    m = rotate_z(translate(id_matrix(), 1.0, 0.0, 0.0), 90.0);
    // The row started as (1, 0, 0), and a quarter turn about z takes it to (0, 1, 0).
    expect(near(m[12], 0.0) && near(m[13], 1.0), "a translation row turns with a rotation");

    // Every holder of the array sees the change.
    m = id_matrix();
    // This copies the reference, not the 16 numbers, so the rotation through alias below must be
    // visible in m.
    alias = m;
    rotate_x(alias, 180.0);
    // Elements 5 and 10 are the two cosines of a rotation about x, and both go from 1 to -1 at 180
    // degrees.
    expect_eq(m[5], -1.0, "the other holder of a rotated matrix sees the rotation");
    expect_eq(m[10], -1.0, "all of it");
}

void look_at() {
    float *m;

    // From (0, 0, 2) towards (0, 3, 2), with the x axis as the guide.
    m = lookat_rotate(translate(id_matrix(), 0.0, 0.0, 2.0), 0.0, 3.0, 2.0);
    // The viewing direction (0, 3, 0) has length 3 and appears as the unit vector (0, 1, 0) in the
    // third column. The last row is the old translation (0, 0, 2) taken through the rotation: 2
    // times row 2, which is (0, -1, 0), gives (0, -2, 0).
    expect_matrix(m, ({ 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0,
                        0.0, -1.0, 0.0, 0.0, 0.0, -2.0, 0.0, 1.0 }),
                  "lookat_rotate along y from a raised eye");
    // A look point off the axes: the normal is normalized.
    m = lookat_rotate(translate(id_matrix(), 0.0, 0.0, 2.0), 3.0, 4.0, 2.0);
    // The direction is (3, 4, 0) with length 5, so the third column holds 3 / 5 = 0.6 and 4 / 5 =
    // 0.8. Without the division the rows would also scale what they turn.
    expect_matrix(m, ({ 0.8, 0.0, 0.6, 0.0, -0.6, 0.0, 0.8, 0.0,
                        0.0, -1.0, 0.0, 0.0, 0.0, -2.0, 0.0, 1.0 }),
                  "lookat_rotate towards a point off the axes");
    m = translate(id_matrix(), 1.0, 2.0, 3.0);
    // The eye is at (1, 2, 3), so the direction is (0, 0, 1), already the z axis. The rotation is
    // then the identity, and only the translation is left in the expected matrix.
    expect(lookat_rotate(m, 1.0, 2.0, 4.0) == m, "lookat_rotate replaces the matrix it was given");
    expect_matrix(m, ({ 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0,
                        0.0, 0.0, 1.0, 0.0, 1.0, 2.0, 3.0, 1.0 }),
                  "looking along z keeps the eye's translation");
}

void bad_matrices() {
    float *short_one = ({ 1.0, 0.0, 0.0 });
    // Declared as an array of mixed so that an int can be stored among the floats.
    mixed *with_int = id_matrix();
    mixed three = 3;

    // Element 7 of the identity is already 0.0, so this changes only the type. The array still has
    // 16 elements with the same numeric values, which leaves the int as the sole reason for the
    // refusal.
    with_int[7] = 0;
    check(({
        ({ catch(rotate_x(short_one, 1.0)),
           "*Bad argument 1 (not an array of 16 floats) to rotate_x().\n", "a short matrix" }),
        ({ catch(translate(with_int, 1.0, 2.0, 3.0)),
           "*Bad argument 1 (not an array of 16 floats) to translate().\n",
           "a matrix with an int" }),
        ({ catch(lookat_rotate(({ }), 1.0, 2.0, 3.0)),
           "*Bad argument 1 (not an array of 16 floats) to lookat_rotate().\n",
           "the empty array" }),
        ({ catch(scale(id_matrix(), 1.0, 2.0, three)),
           "*Bad argument 4 to scale()\nExpected: float Got: 3.\n", "an int for a float" }),
    }));
    // The argument must be checked before anything is written, because these efuns work in place
    // and a late refusal would leave the caller's array half changed.
    expect_same(short_one, ({ 1.0, 0.0, 0.0 }), "a refused matrix is left as it was");
}

void run() {
    functions();
    transforms();
    look_at();
    bad_matrices();
}
