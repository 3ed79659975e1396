// The optimizer: turns the last read of a local variable into a move
// (F_TRANSFER_LOCAL), so the value leaves the local without a new reference.
#pragma once

#include "compiler/parse_tree.h"

// Bits of optimizer_state.
constexpr int OPTIMIZER_IN_LOOP = 1;
constexpr int OPTIMIZER_IN_BRANCH = 2;
// Code that may run only in part or not at all (a catch body, the right side
// of && and ||): an assignment there may not happen, so it moves nothing.
constexpr int OPTIMIZER_IN_CONDITIONAL = 4;

// Per local slot: the latest plain read that may still become a move.
extern parse_node_t **last_local_refs;
extern int optimizer_num_locals;
extern int optimizer_state;

void optimizer_start_function(int num_locals);
parse_node_t *optimize(parse_node_t *node);
void optimizer_end_function();
