// stand-in until traces and line-number lookup are built
#include <cstring>

#include "compiler/program.h"
#include "interpreter/array.h"
#include "interpreter/pending.h"

#define WEAK __attribute__((weak))

WEAK const char *get_line_number(const unsigned char *, const program_t *progp) {
    return progp ? "(no line numbers)" : "(no program)";
}
WEAK void get_line_number_info(const char **ret_file, int *ret_line) {
    *ret_file = nullptr;
    *ret_line = 0;
}
WEAK const char *dump_trace(int) {
    return nullptr;
}
WEAK array_t *get_svalue_trace() {
    return allocate_empty_array(0);
}
// True when s begins with p; an empty p fits every s.
WEAK int strpref(const char *p, const char *s) {
    return strncmp(p, s, strlen(p)) == 0;
}
