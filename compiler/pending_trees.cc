// stand-in until parse trees are built: nodes from the heap, never freed.
#include "compiler/parse_tree.h"

#include "driver/xalloc.h"

__attribute__((weak)) parse_node_t *new_node_no_line() {
    return static_cast<parse_node_t *>(xcalloc(1, sizeof(parse_node_t)));
}
