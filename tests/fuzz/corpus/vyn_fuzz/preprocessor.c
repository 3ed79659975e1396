// The preprocessor: macros with and without parameters, conditions,
// includes (inc.h of the harness), text blocks and pasting.
#include "inc.h"
#define SQUARE(x) ((x) * (x))
#define JOIN(a, b) a##b
#define STR(x) #x
#if defined(NAME) && SQUARE(3) == 9
#define OK 1
#elif 0
#error not here
#else
#define OK 0
#endif
#ifndef OK
#define OK -1
#endif
#pragma warnings
#pragma optimize

string text = @END
a text block
END;
mixed *lines = @@LIST
one
two
LIST;

int JOIN(comp, uted)() {
    return TWICE(SQUARE(OK)) + sizeof(STR(abc)) + sizeof(text) + sizeof(lines);
}

void create() {
    computed();
}
