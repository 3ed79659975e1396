// Stand-in until the sentence parser is built: no object ever gets a parser
// record, so one to free means the record was corrupted. Weak: the real
// definition replaces it.
#include "base/errors.h"
#include "driver/upcalls.h"

__attribute__((weak)) void parse_free(void *) {
    fatal("parse_free: the sentence parser is not built");
}
