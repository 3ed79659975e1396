// The object record, its flags, and the object lists.
#pragma once

#include <cstdint>
#include <ctime>

#include "interpreter/svalue.h"

// Describes the record that stands for one object, the flag bits that track its state, and the
// links that thread it into several lists at once: all objects, a hash chain, an inventory, a
// shadow chain.
struct interactive_t;
struct sentence_t;

constexpr int O_HEART_BEAT = 0x1;
constexpr int O_ENABLE_COMMANDS = 0x4;
constexpr int O_CLONE = 0x8;
constexpr int O_DESTRUCTED = 0x10;
constexpr int O_SWAPPED = 0x20;
constexpr int O_ONCE_INTERACTIVE = 0x40;
constexpr int O_RESET_STATE = 0x80;
constexpr int O_WILL_CLEAN_UP = 0x100;
constexpr int O_VIRTUAL = 0x200;
constexpr int O_HIDDEN = 0x400;
constexpr int O_EFUN_SOCKET = 0x800;
constexpr int O_WILL_RESET = 0x1000;
constexpr int O_PRECOMPILED = 0x4000;
constexpr int O_SNOOPING = 0x8000;

struct object_s {
    uint32_t ref;
    // These 16 bits are full at the top: O_SNOOPING is already 0x8000, so a flag above it would be
    // lost.
    uint16_t flags;
    uint32_t extra_ref;
    char *name; // private copy: no leading "/", no ".c"
    object_s *next_hash;
    int64_t load_time;
    int64_t next_reset;
    int64_t time_of_ref;
    int64_t swap_num;
    program_t *prog;
    object_s *next_all;
    object_s *next_inv;
    object_s *contains;
    object_s *super;
    interactive_t *interactive;
    char *replaced_program;
    object_s *shadowing;
    object_s *shadowed;
    sentence_t *sent;
    object_s *next_hashed_living;
    char *living_name;
    char *privs;
    void *pinfo;
    // Storage follows the record itself, so the number of variables must be known when the object
    // is allocated.
    svalue_t variables[];
};

extern object_t *obj_list;
extern object_t *master_ob;
extern object_t *simul_efun_ob;
extern object_t *command_giver;
extern object_t *current_interactive;

void free_object(object_t *ob, const char *tag);
void dealloc_object(object_t *ob, const char *tag);
