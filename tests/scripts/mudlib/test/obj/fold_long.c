// One string constant folded from about 100,000 constants joined by "+":
// just below the maximum string length of the test world.
#include "fold_terms.h"

// 12 lines of 8192 constants each, 196608 characters.
string text() {
    return T13 +
        T13 +
        T13 +
        T13 +
        T13 +
        T13 +
        T13 +
        T13 +
        T13 +
        T13 +
        T13 +
        T13;
}
