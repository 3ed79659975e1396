// stand-in until arrays, mappings, buffers, classes, funptrs, refs and objects are built
#include "driver/errors.h"
#include "driver/object.h"
#include "interpreter/array.h"
#include "interpreter/buffer.h"
#include "interpreter/class.h"
#include "interpreter/funptr.h"
#include "interpreter/lvalue.h"
#include "interpreter/mapping.h"

// Weak definitions for releasing counted blocks: the linker prefers an ordinary definition of the
// same name wherever one is linked in. The dealloc functions and kill_ref stop with fatal at once,
// while free_buffer and free_object first count down a reference and go further only at zero.
__attribute__((weak)) array_t the_null_array = {1, 1, 0, {}};

__attribute__((weak)) void dealloc_array(array_t *) {
    fatal("dealloc_array: arrays not built\n");
}
__attribute__((weak)) void dealloc_class(array_t *) {
    fatal("dealloc_class: classes not built\n");
}
__attribute__((weak)) void dealloc_mapping(mapping_t *) {
    fatal("dealloc_mapping: mappings not built\n");
}
__attribute__((weak)) void free_buffer(buffer_t *b) {
    if (--b->ref == 0) fatal("free_buffer: buffers not built\n");
}
__attribute__((weak)) void kill_ref(ref_t *) {
    fatal("kill_ref: references not built\n");
}
__attribute__((weak)) void dealloc_object(object_t *, const char *) {
    fatal("dealloc_object: objects not built\n");
}
// A count of 2 just drops to 1; a count of 1 reaches 0 and goes on to dealloc_object.
__attribute__((weak)) void free_object(object_t *ob, const char *tag) {
    if (--ob->ref == 0) dealloc_object(ob, tag);
}
