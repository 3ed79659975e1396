// stand-in until function pointers are built
#include "driver/errors.h"
#include "interpreter/funptr.h"

__attribute__((weak)) svalue_t *call_function_pointer(funptr_t *, int) {
    fatal("call_function_pointer not built");
}
