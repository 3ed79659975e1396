// Declarations of services of subsystems not built yet that the interpreter
// and the error path call; their stand-ins live in pending_*.cc files.
#pragma once

#include <cstdint>

#include "driver/pending_startup.h"
#include "interpreter/svalue.h"

struct function_t;
struct outbuffer_t;
struct interactive_t;

// Objects, loading, swapping, destruction, heart beats.
extern int64_t current_time;
extern int num_objects_this_thread;
extern object_t *restrict_destruct;
extern object_t *current_heart_beat;
object_t *find_object(const char *name);
object_t *find_object2(const char *name);
int object_visible(object_t *ob);
void load_ob_from_swap(object_t *ob);
int set_heart_beat(object_t *ob, int to);
void unlink_swap_file();

// The command-giver stack (an index into the saved entries) and text delivery.
extern int cgsp;
void save_command_giver(object_t *ob);
void restore_command_giver();
void set_command_giver(object_t *ob);
void shout_string(const char *str);
void tell_object(object_t *ob, const char *str, int len);
void add_message(object_t *who, const char *data, int len);
void print_svalue(svalue_t *arg);

// The per-connection trace settings of the command giver (0 / null when it
// has no connection).
int command_giver_trace_level();
const char *command_giver_trace_prefix();

// Master applies (apply_master_ob: (svalue_t *)-1 without a master, null
// when the master lacks the apply).
constexpr int APPLY_ERROR_HANDLER = 7;
constexpr int APPLY_OBJECT_NAME = 14;
constexpr int APPLY_SLOW_SHUTDOWN = 20;
constexpr int APPLY_VALID_SHADOW = 36;

// The simul_efun table.
struct function_lookup_info_t {
    function_t *func;
    int index;
};
extern function_lookup_info_t *simuls;
extern int num_simul_efun;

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

// Clock.
void get_usec_clock(long *sec, long *usec);
