// Destruction in two phases (unlinking at once, releasing at the next
// main-loop pass), the replacement of a destructed master or simul_efun
// object, and the visibility of hidden objects.
#pragma once

#include "interpreter/upcalls.h"
#include "values/svalue.h"

// Destructed since the last main-loop pass, through next_all.
extern object_t *obj_list_destruct;
// Destructed and still referenced, through next_all, with their count.
extern object_t *obj_list_dangling;
extern int tot_dangling_object;
// While an inventory object is asked to move away (move_or_destruct), the
// only object that may be destructed; null otherwise.
extern object_t *restrict_destruct;
// Live objects with O_HIDDEN.
extern int num_hidden;

// First phase: the object leaves the tree, the name table, obj_list and the
// heart-beat list at once; its variables go at the next pass.
void destruct_object(object_t *ob);
// Second phase: variables and actions released, the object's own reference
// dropped.
void destruct2(object_t *ob);
// Error handler of a failed master or simul_efun replacement: gives both
// objects their names back.
void fix_object_names();

// Removes every reference to a destructed object from the variables of live
// objects and the values inside them (at most 25 levels down), and from the
// call-outs; returns the number removed.
int reclaim_objects();

// 1 when the master's valid_hide allows obj (null: 0).
int valid_hide(object_t *obj);
// object_visible: interpreter/upcalls.h.
