// The object record, its flags, the object lists, and the allocation and
// release of object records.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

#include "values/svalue.h"

struct interactive_s;
typedef struct interactive_s interactive_t;
struct sentence_s;
typedef struct sentence_s sentence_t;
// The placeholder that a program translated to C keeps in the name table; its
// first fields have the layout of object_t (ref, flags, extra_ref, name,
// next_hash) and its flags hold O_PRECOMPILED.
struct vyn_object_s;
typedef struct vyn_object_s vyn_object_t;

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

// Fields few objects ever use: players, livings, shadows, objects with
// commands or a replaced program. They live in a record of their own, made
// on the first write that is not a null and freed with the object, so that a
// plain clone does not carry them.
struct object_aux_s {
    interactive_t *interactive;
    char *replaced_program; // private copy (make_object_name), or null
    object_s *shadowing;
    object_s *shadowed;
    sentence_t *sent;
    object_s *next_hashed_living;
    char *living_name; // shared string, or null
    void *pinfo;
};
typedef struct object_aux_s object_aux_t;

// Laid out without holes on 64-bit hosts (104 bytes before the variables):
// every clone pays for each byte here.
struct object_s {
    uint32_t ref;
    uint16_t flags;
    // The name is the copy kept in this record's own block, behind the
    // variables (never freed on its own).
    uint8_t name_in_record;
    uint32_t extra_ref;
    // Slots in variables: the program's count when the record was made (it
    // sizes the record, whatever later happens to prog).
    int32_t num_variables;
    char *name; // private copy: no leading "/", no ".c" (see set_object_name)
    object_s *next_hash;
    // Calendar seconds; unsigned 32 bits hold them to 2106, and every value
    // a script sees of them is a 32-bit number anyway.
    uint32_t load_time;
    uint32_t next_reset;
    uint32_t time_of_ref;
    int32_t swap_num;
    program_t *prog;
    object_s *next_all;
    object_s *next_inv;
    object_s *contains;
    object_s *super;
    char *privs; // shared string, or null
    object_aux_t *aux; // null until one of its fields is first set
    svalue_t variables[];

    // Reads of the side fields: null when there is no side record.
    interactive_t *interactive() const { return aux ? aux->interactive : nullptr; }
    const char *replaced_program() const { return aux ? aux->replaced_program : nullptr; }
    object_s *shadowing() const { return aux ? aux->shadowing : nullptr; }
    object_s *shadowed() const { return aux ? aux->shadowed : nullptr; }
    sentence_t *sent() const { return aux ? aux->sent : nullptr; }
    object_s *next_hashed_living() const { return aux ? aux->next_hashed_living : nullptr; }
    const char *living_name() const { return aux ? aux->living_name : nullptr; }
    void *pinfo() const { return aux ? aux->pinfo : nullptr; }

    // The side record, made (zeroed) when missing.
    object_aux_t &aux_record() { return aux ? *aux : make_aux(); }

    // Writes: a null written where there is no side record makes none.
    void set_interactive(interactive_t *v) { if (v || aux) aux_record().interactive = v; }
    void set_shadowing(object_s *v) { if (v || aux) aux_record().shadowing = v; }
    void set_shadowed(object_s *v) { if (v || aux) aux_record().shadowed = v; }
    void set_sent(sentence_t *v) { if (v || aux) aux_record().sent = v; }
    void set_pinfo(void *v) { if (v || aux) aux_record().pinfo = v; }

  private:
    object_aux_t &make_aux();
};

extern object_t *obj_list; // live objects, newest first, through next_all
// master_ob, simul_efun_ob and command_giver are the driver's: see
// interpreter/upcalls.h.

// Records allocated and their bytes (the fixed part plus the variables, and
// the side record of those that have one).
extern int tot_alloc_object;
extern int64_t tot_alloc_object_size;

// A zeroed record with room for num_variables variables, each the undefined
// zero; one reference (its own existence), no swap slot, no name.
object_t *get_empty_object(int num_variables);
// The same with a private copy of name kept in the record's own block: one
// allocation for record and name.
object_t *get_empty_object(int num_variables, std::string_view name);
// Drops one reference; the record goes with the last one (dealloc_object,
// values/upcalls.h).
void free_object(object_t *ob, const char *tag);
// Frees the record's own block and uncounts it; dealloc_object's last step.
void release_object_record(object_t *ob);
// Frees ob's side record, if any, and uncounts it (release_object_record does
// this; so must anything else that frees a record by hand).
void release_object_aux(object_t *ob);

// A private heap copy of a name, for replaced_program and for names given
// after the record was made; released with free_object_name.
char *make_object_name(std::string_view name);
void free_object_name(char *name);
// Gives ob a new name (a make_object_name copy, which ob then owns) and
// releases the old one unless it lives in the record.
void set_object_name(object_t *ob, char *name);
