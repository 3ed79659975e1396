// Services of subsystems that the object core calls but that are not built
// yet; each section moves to its subsystem's own header when that is built.
// The stand-ins are in driver/pending_core.cc.
#pragma once

#include <cstdint>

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
struct outbuffer_t;
int print_call_out_usage(outbuffer_t *out, int verbose); // returns the bytes held

// ---- Program replacement ----
void replace_programs();

// ---- Command verbs and living names ----
void remove_sent(object_t *ob, object_t *user);
void free_sentences(object_t *ob); // every action ob offers (its sent list)
void remove_living_name(object_t *ob);
int sentence_bytes(); // tot_alloc_sentence records of sentence_t

// ---- Connections, command scheduling, output ----
#include "net/network.h"
int interactive_bytes(); // num_user records of interactive_t

// ---- Script sockets, editor, sentence parser ----
void close_referencing_sockets(object_t *ob);
void save_ed_buffer(object_t *who);
void parse_free(void *pinfo);

// ---- System utilities ----
int random_number(int n);
