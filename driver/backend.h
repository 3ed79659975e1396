// The main loop, the heart-beat list and cycle, preloading, the deferred
// second phase of destruction, and the load averages.
#pragma once

#include <csignal>
#include <cstdint>

#include "interpreter/upcalls.h"
#include "values/svalue.h"

struct outbuffer_t;

// ==== Heart beats ====

// One object on the heart-beat list (not a counted reference: destruction
// removes it). Both counts are ints: an interval is never cut to 16 bits.
struct heart_beat_t {
    object_t *ob;
    int heart_beat_ticks;   // cycles left until the next call
    int time_to_heart_beat; // the interval in cycles
};

constexpr int HEART_BEAT_INTERVAL_MS = 2000;
constexpr int HEART_BEAT_CHUNK = 32;

extern heart_beat_t *heart_beats;
extern int num_hb_objs;
extern int max_heart_beats;
extern int num_hb_to_do;     // entries the running cycle visits; 0 outside a cycle
extern int heart_beat_index; // the entry being visited
extern int num_hb_calls;     // cycles started
extern float perc_hb_probes; // share of the list the last cycle reached
// current_heart_beat: interpreter/upcalls.h.
// Set by the alarm; cleared when a cycle starts.
extern volatile sig_atomic_t heart_beat_flag;

void sigalrm_handler(int);
// One heart-beat cycle, then the reset scan and the call-outs.
void call_heart_beat();
// to 0 removes ob, above 0 sets the interval, below 0 adds ob with
// interval 1 unless it has a heart beat already. 1 on success.
int set_heart_beat(object_t *ob, int to);
int query_heart_beat(object_t *ob);
int heart_beat_status(outbuffer_t *out, int verbose);
// The objects on the list, each referenced; hidden ones only when the
// current object may see them.
array_t *get_heart_beats();

// Milliseconds until the next heart beat is due (0 when it is), or -1 when
// none is scheduled. The main loop bounds its wait by it, so that a heart
// beat never waits for the 60-second timeout.
int64_t ms_until_heart_beat();
// How long the main loop may wait for the network: 60 seconds at most, not
// past the next heart beat (whose cycle runs the due call-outs), not at all
// while one is due.
int64_t main_loop_wait_ms();

// ==== The main loop ====

[[noreturn]] void backend();
// Start-up: the master's epilog, then preload for each of its files.
void preload_objects(int eflag);
// Pending program replacements, then the second phase of every destruct.
void remove_destructed_objects();
// Clears the interpreter registers and empties the value stack.
void clear_state();
// Calls logon in a new user's object (no error context of its own).
void logon(object_t *ob);

// ==== Load averages ====

extern double load_av;
extern double compile_av;
void update_load_av();
void update_compile_av(int lines);
// "%.2f cmds/s, %.2f comp lines/s" in a static buffer.
const char *query_load_av();
