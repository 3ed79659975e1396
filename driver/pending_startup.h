// Entry points of subsystems that start-up calls but that are not built yet;
// each declaration moves to its subsystem's header when that is built.
#pragma once

#include "interpreter/svalue.h"

// Object name table.
void init_otable();
// Compiler: identifier, instruction and local-variable tables; include path;
// predefined macros.
void init_identifiers();
void init_locals();
void set_inc_list(char *list);
void add_predefines();
// Saved compiled programs and programs translated to C.
void init_binaries(int argc, char **argv);
void init_vyn_to_c();
// Address-server client.
void init_addr_server(char *hostname, int addr_server_port);
// Master and simul_efun objects, and the master applies start-up calls.
void init_simul_efun(char *file);
void init_master();
constexpr int APPLY_CRASH = 3;
constexpr int APPLY_FLAG = 13;
svalue_t *apply_master_ob(int fun, int num_arg);
svalue_t *safe_apply_master_ob(int fun, int num_arg);
// Main loop, preloading and shutdown requests.
void preload_objects(int eflag);
[[noreturn]] void backend();
void startshutdownOrvex();
