// The reset, clean-up and swap scan, and the swapping of programs and
// line-number tables (the file itself: driver/swap_file.h). What the
// compiler and the interpreter need of it (load_ob_from_swap,
// load_line_numbers, swap_line_numbers, remove_line_swap) is in
// interpreter/upcalls.h.
#pragma once

#include "interpreter/upcalls.h"
#include "values/object.h"

struct outbuffer_t;

// Programs in the swap file.
extern int num_swapped;

// The scan that resets objects, asks idle ones to clean up and swaps idle
// programs out; called at the end of every heart-beat cycle, it walks the
// objects at most once in SCAN_INTERVAL seconds of the driver's clock.
constexpr int SCAN_INTERVAL = 900;
void look_for_objects_to_swap();
// When the next walk and the next address-server retry are due (0: at the
// first call); tests set them.
extern int64_t next_scan_time;
extern int64_t next_address_server_retry;

// Swaps the program of ob out; 1 when it did. Never the master, the
// simul_efun object, a clone, an object with a heart beat or a connection,
// nor a program that something else uses or that a call is running.
int swap(object_t *ob);
// Releases the swap block of an object being freed.
void remove_swap_file(object_t *ob);

// How many hold ob's program: the objects and programs that share it (the
// apply cache's slots, which only remember lookups, do not count).
int program_users(program_t *prog);

// "Swap information:" and the counters, for the status efuns.
void print_swap_stats(outbuffer_t *out);
// Closes the swap file (shutdown); it has no name to remove.
void unlink_swap_file();
