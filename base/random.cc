// The driver's pseudo-random numbers: the generator's uniform number in
// [0, 1) times n, cut toward zero.
#include "base/random.h"

#include <cstdlib>

int random_number(int n) {
    return n > 0 ? static_cast<int>(drand48() * n) : 0;
}
