// The efun definition table `predefs`, the instruction table `instrs` built
// from it at start-up, the efun dispatch table and the option macros.
#pragma once

#include <array>
#include <cstdint>

#include "compiler/program.h"
#include "interpreter/bytecode.h"

// One row of `predefs` (the reserved-word table uses the same row type).
struct keyword_t {
    const char *word;
    uint16_t token;     // the opcode; an alias row's is its target's
    uint16_t sem_value; // 0 in efun rows
    keyword_t *next;    // reserved words only
    int16_t min_args;
    int16_t max_args; // EFUN_UNLIMITED_ARGS: any number from min_args up
    int16_t ret_type; // compile-time type; TYPE_NOVALUE: returns nothing
    uint16_t arg_type1, arg_type2, arg_type3, arg_type4; // run-time masks
    int16_t arg_index;                                   // first argument list in efun_arg_types
    int16_t Default; // DEFAULT_NONE, DEFAULT_THIS_OBJECT or the number
};

constexpr int EFUN_UNLIMITED_ARGS = -1;
constexpr int DEFAULT_NONE = 255;
constexpr int DEFAULT_THIS_OBJECT = 254;

// One row of `instrs`.
struct instr_t {
    int16_t max_arg; // -1 for any number
    int16_t min_arg;
    int16_t type[4]; // run-time argument masks
    int16_t Default;
    int16_t ret_type;
    const char *name;    // printable name, or null
    const char *routine; // C statement template of the translator, or null
    int32_t arg_index;
};

constexpr int NUM_PREDEFS = 257;
constexpr int NUM_EFUN_ALIASES = 21;
constexpr int INSTR_TABLE_SIZE = 512;
constexpr int NUM_OPTION_DEFS = 53;

// Constant: nothing edits a row after the build (the identifier table and
// the messages take a hidden efun's visible name from visible_efun_name).
extern const keyword_t predefs[NUM_PREDEFS];
extern const int32_t efun_arg_types[];
extern const int num_efun_arg_types;
extern instr_t instrs[INSTR_TABLE_SIZE];

// The efun functions, entry opcode - EFUN_BASE. Each takes its st_num_arg
// arguments from the value stack and leaves its result in their place.
using efun_function_t = void (*)();
extern const std::array<efun_function_t, NUM_EFUNS> efun_table;

#define EFUN(name, ...) void f_##name();
#include "compiler/efun_defs.h"

// What an efun does until its implementation is linked in: the run-time
// error "The efun <name>() is not built yet.\n" (a hidden efun by its
// visible name).
[[noreturn]] void efun_not_built(const char *name);

// Row indices in `predefs` of the hidden efuns behind language constructs,
// set by init_identifiers (-1 until then).
extern int arrow_efun, evaluate_efun, this_efun, to_int_efun, to_float_efun, new_efun;

// The option macros that every compile predefines: name, value, name, ...
extern const char *const option_defs[2 * NUM_OPTION_DEFS];

// The name scripts know an efun by: a hidden efun's ("_call_other") without
// its leading "_".
inline const char *visible_efun_name(const char *word) {
    return word[0] == '_' ? word + 1 : word;
}

// Fills `instrs` from `predefs` (alias rows are not copied) and the internal
// instructions. Runs once; later calls do nothing.
void init_instrs();
void int_add_instr_name(const char *name, const char *routine, int opcode, int ret_type);
// The printable name of an opcode, without a hidden efun's leading "_"; for
// an opcode without a name (or outside the table) "efun%d" in a static
// buffer that the next such call overwrites.
const char *query_instr_name(int instr);
