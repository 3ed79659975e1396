// stand-in until parse trees are built: nodes from the heap, kept on a list
// for the life of the process.
#include "compiler/parse_tree.h"

#include "driver/xalloc.h"

namespace {
struct kept_node_t {
    kept_node_t *next;
    parse_node_t node;
};
kept_node_t *kept_nodes;
} // namespace

__attribute__((weak)) parse_node_t *new_node_no_line() {
    auto *k = static_cast<kept_node_t *>(xcalloc(1, sizeof(kept_node_t)));
    k->next = kept_nodes;
    kept_nodes = k;
    return &k->node;
}
