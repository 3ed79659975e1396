// Declarations of services of subsystems not built yet that the interpreter
// and the error path call; their stand-ins live in pending_*.cc files.
#pragma once

#include <cstdint>

#include "driver/pending_startup.h"
#include "interpreter/svalue.h"

struct function_t;
struct outbuffer_t;

// Objects, loading, destruction, heart beats, the command giver, text
// delivery, the master and the simul_efun table.
#include "driver/backend.h"
#include "driver/command_giver.h"
#include "driver/destruct.h"
#include "driver/load_object.h"
#include "driver/master.h"
#include "driver/startup.h"

// Swapping.
void load_ob_from_swap(object_t *ob);
void unlink_swap_file();

// Output to a connection, the per-connection trace settings, shutdown
// services of the network layer.
#include "net/network.h"

// Traces and line numbers.
const char *get_line_number(const unsigned char *p, const program_t *progp);
const char *dump_trace(int how);
array_t *get_svalue_trace();
int strpref(const char *p, const char *s);
void get_line_number_info(const char **ret_file, int *ret_line);

// Script sockets: closes every open one (shutdown).
void close_vyn_sockets();

// Program replacement.
int replace_program_pending(object_t *ob);

// The value printer.
void svalue_to_string(svalue_t *obj, outbuffer_t *outbuf, int indent, int trailing, int indent2);

// Clock.
void get_usec_clock(long *sec, long *usec);
