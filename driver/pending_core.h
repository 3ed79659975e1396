// Services of subsystems that the object core calls but that are not built
// yet; each section moves to its subsystem's own header when that is built.
// The stand-ins are in driver/pending_core.cc.
#pragma once

#include <cstdint>
#include <sys/select.h>

#include "driver/object.h"
#include "interpreter/svalue.h"

// ---- Saved compiled programs ----
program_t *int_load_binary(char *name, vyn_object_t *vyn_obj);

// ---- Swap file ----
void load_ob_from_swap(object_t *ob); // stand-in: driver/pending_objects.cc
void remove_swap_file(object_t *ob);
void look_for_objects_to_swap();
int swap(object_t *ob); // 1 when the program went to the swap file

// ---- Call-outs ----
void call_out();
void remove_all_call_out(object_t *ob);
void reclaim_call_outs(); // drops call-outs of destructed objects
struct outbuffer_t;
int print_call_out_usage(outbuffer_t *out, int verbose); // returns the bytes held

// ---- Program replacement ----
void replace_programs();

// ---- Connections, command scheduling, output ----
extern fd_set readmask, writemask;
extern int max_users;
void init_user_conn();
void make_selectmasks();
void process_io();
int process_user_command();
void remove_interactive(object_t *ob, int dested);
int new_set_snoop(object_t *by, object_t *victim);
void add_message(object_t *who, const char *data, int len); // stand-in: driver/pending_text.cc
int interactive_bytes();                                    // num_user records of interactive_t

// ---- Script sockets, editor, sentence parser ----
void close_referencing_sockets(object_t *ob);
void save_ed_buffer(object_t *who);
void parse_free(void *pinfo);

// ---- System utilities ----
int random_number(int n);
