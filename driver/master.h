// The master object (its applies, called by index) and the simul_efun
// object (the table of simul_efun functions every program may call).
#pragma once

#include <cstdint>

#include "interpreter/upcalls.h"
#include "values/svalue.h"

struct function_t;

// ==== Master applies ====

extern const char *const applies_table[NUM_MASTER_APPLIES];

// One row per apply for the current master, rebuilt by set_master.
extern function_lookup_info_t master_applies[NUM_MASTER_APPLIES];

// Start-up: loads the configured master file; exits with -1 when it yields no
// object.
void init_master();
// Makes ob the master (one reference) and rebuilds master_applies. Logs the
// permission applies that it lacks, with what their absence means.
void set_master(object_t *ob);
void get_master_applies(object_t *ob);
// Asks permission apply `apply` about a and b (either may be null, passed
// as 0) under permission rule B: only a master that has the function and
// answers other than 0 allows.
bool master_allows(int apply, object_t *a, object_t *b);

// ==== The simul_efun table ====

// A simul_efun name and its index; the rows are ordered by the address of
// the shared name string.
struct simul_entry {
    char *name; // shared, one reference held by the table
    uint16_t index;
};

extern simul_entry *simul_names;

// Start-up: loads the simul_efun object ("No simul_efun" without a file);
// exits with -1 when the file yields no object.
void init_simul_efun(const char *file);
void set_simul_efun(object_t *ob);
void get_simul_efuns(program_t *prog);
void find_or_add_simul_efun(function_t *funp, int runtime_index);
void remove_simuls();
