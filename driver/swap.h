// The reset, clean-up and swap scan and the swap file (not built yet;
// stand-ins: driver/swap_unbuilt.cc). What the interpreter needs of the swap
// file (load_ob_from_swap, load_line_numbers, remove_line_swap) is in
// interpreter/upcalls.h.
#pragma once

#include "values/object.h"

struct outbuffer_t;

// The scan that resets objects, asks idle ones to clean up and swaps idle
// programs out; called at the end of every heart-beat cycle.
void look_for_objects_to_swap();
// Swaps the program of ob out; 1 when it did.
int swap(object_t *ob);
// Releases the swap block of an object being freed.
void remove_swap_file(object_t *ob);
// "Swap information:" and the counters, for the status efuns.
void print_swap_stats(outbuffer_t *out);
// Deletes the swap file (shutdown).
void unlink_swap_file();
