// The matrix efuns from C: lookat_rotate writes its steps to the driver's
// standard error, and a refused matrix leaves the stack as it was given.
#include <gtest/gtest.h>

#include "tests/unit/vyn_run.h"

namespace {

using MatrixEfuns = VynRunTest;

// Compiles a small function that calls lookat_rotate, runs it, and compares both the returned
// matrix and the step-by-step trace on standard error with values that can be checked by hand.
TEST_F(MatrixEfuns, LookatRotateTracesItsSteps) {
    compiled_t r = compile("float *f() {\n"
                           "    return lookat_rotate(translate(id_matrix(), 0.0, 0.0, 2.0),\n"
                           "                         3.0, 4.0, 2.0);\n"
                           "}\n");
    ASSERT_NE(r.prog, nullptr) << r.messages;
    object_t *ob = make_object(r.prog);
    // Capture starts only after compiling and creating the object, so the trace holds just what
    // the call writes.
    testing::internal::CaptureStderr();
    std::string result = call(ob, "f");
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, "({ 0.8f, 0f, 0.6f, 0f, -0.6f, 0f, 0.8f, 0f, 0f, -1f, 0f, 0f, 0f, -2f, 0f, 1f })");
    // Eye (0,0,2) to look point (3,4,2) is (3,4,0), of length 5, hence the normal (0.6,0.8,0). U,
    // V and N then form the first three columns of the final matrix.
    EXPECT_EQ(trace, "look point:\t3.000000\t4.000000\t2.000000\n"
                     "eye point:\t0.000000\t0.000000\t2.000000\n"
                     "normal array:\t0.600000\t0.800000\t0.000000\n"
                     "V = N x U:\t0.000000\t0.000000\t-1.000000\n"
                     "U = V x N:\t0.800000\t-0.600000\t0.000000\n"
                     "final matrix:\n"
                     "0.800000\t0.000000\t0.600000\t0.000000\t\n"
                     "-0.600000\t0.000000\t0.800000\t0.000000\t\n"
                     "0.000000\t-1.000000\t0.000000\t0.000000\t\n"
                     "0.000000\t-2.000000\t0.000000\t1.000000\t\n");
}

} // namespace
