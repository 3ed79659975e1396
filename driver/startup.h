// Start-up state of the driver process and the steps of its start-up
// sequence (main runs them in order).
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "base/exit_codes.h"
#include "interpreter/upcalls.h"


extern int64_t boot_time;    // calendar time at which the process started
extern int t_flag;           // -t: no heart beats, resets, clean-ups, swaps or call-outs
// comp_flag (-c) is declared in interpreter/upcalls.h.
extern int e_flag;           // -e: passed to the master's epilog
extern int no_ip_demon;      // -N: never start the address-server client
extern char *mud_lib;        // the mudlib directory

// The -D flags are kept in vyn_predefs (compiler/preprocessor.h).

// Shown when no command verb matched: the configured text and "\n".
extern char *default_fail_message;

// Decay factors of the load averages: consts[i] = exp(-i / 900).
constexpr int NUM_CONSTS = 5;
extern double consts[NUM_CONSTS];

// The first argument that does not begin with "-", or null.
char *find_config_file_argument(int argc, char **argv);
// Prints the usage text and exits.
[[noreturn]] void usage_exit();
// Copies the working values out of the configuration.
void copy_config_values();
void init_consts();
// -D, -N and -m. Returns whether a -m flag changed the directory.
bool first_flag_pass(int argc, char **argv);
void change_into_mudlib();
void log_startup_banner();
// Loads the simul_efun and master objects; exits when either fails.
void load_simul_efun_and_master();
// The flags handled once the master is loaded; exits on an unknown flag.
void second_flag_pass(int argc, char **argv);
void set_default_fail_message();
