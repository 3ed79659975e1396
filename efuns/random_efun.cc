// The random efun: a number from 0 to n - 1 from the driver's generator.
#include "base/random.h"
#include "compiler/efun_table.h"
#include "values/value_stack.h"

void f_random() {
    *sp = svalue_t{T_NUMBER, 0, 0, {.number = random_number(sp->u.number)}};
}
