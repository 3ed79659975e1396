// Control flow: nested loops of every kind, leaving them, loops by
// reference, catch inside expressions and spreads (the cases are shared with
// /test/control_optimized).

#include "control_cases.h"

void run() {
    check_cases();
}
