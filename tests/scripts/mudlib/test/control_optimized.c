// The control-flow cases of /test/control compiled under the optimizer,
// which turns last reads of locals into moves: every case gives what it
// gives without the optimizer.

#pragma optimize

#include "control_cases.h"

void run() {
    mapping plain = "/test/control"->results();
    check_cases();
    foreach (mixed *c in cases())
        expect_eq(show(evaluate(c[1])), plain[c[0]], c[0] + ", the same without the optimizer");
}
