// The driver's pseudo-random numbers: the generator's uniform number in
// [0, 1) times n, cut toward zero.
#include "base/random.h"

#include <cstdlib>
#include <ctime>

namespace {

bool seeded;

} // namespace

void seed_random(long seed) {
    srand48(seed);
    seeded = true;
}

int random_number(int n) {
    if (n <= 0) return 0;
    if (!seeded) seed_random(static_cast<long>(time(nullptr)));
    return static_cast<int>(drand48() * n);
}
