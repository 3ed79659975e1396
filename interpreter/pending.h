// Declarations of services of subsystems not built yet that the interpreter
// and the error path call; their stand-ins live in pending_*.cc files.
#pragma once

#include <cstdint>

#include "driver/pending_startup.h"
#include "values/svalue.h"

struct function_t;
struct outbuffer_t;
struct interactive_t;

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

// Output to a connection.
void add_message(object_t *who, const char *data, int len);

// The per-connection trace settings of the command giver (0 / null when it
// has no connection).
int command_giver_trace_level();
const char *command_giver_trace_prefix();

// Traces and line numbers.
const char *get_line_number(const unsigned char *p, const program_t *progp);
const char *dump_trace(int how);
array_t *get_svalue_trace();
int strpref(const char *p, const char *s);
void get_line_number_info(const char **ret_file, int *ret_line);

// Shutdown services of the network layer.
void ipc_remove();
void close_vyn_sockets(); // closes every open script socket
void flush_all_users();   // flush_message for every usable connection

// Program replacement.
int replace_program_pending(object_t *ob);

// The value printer.
void svalue_to_string(svalue_t *obj, outbuffer_t *outbuf, int indent, int trailing, int indent2);
