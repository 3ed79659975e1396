// The same folded past the maximum string length: a compile error.
#include "fold_terms.h"

// 13 lines of 8192 constants each, 212992 characters.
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
        T13 +
        T13;
}
