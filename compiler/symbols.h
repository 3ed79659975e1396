// Symbols of a compile: locals and their scopes, globals, functions with the
// definitions they override, classes and members, inheritance, program strings.
#pragma once

#include <cstdint>

#include "compiler/compile_state.h"
#include "compiler/program.h"

struct ident_hash_elem_s;
typedef struct ident_hash_elem_s ident_hash_elem_t;
struct parse_node_s;
typedef struct parse_node_s parse_node_t;

// ==== Limits ====

constexpr int MAX_LOCAL_VARIABLES = 25; // slots per function
constexpr int MAX_GLOBAL_VARIABLES = 256;
constexpr int MAX_CLASSES = 64;
// A function-definition index lives in an identifier's i16 meaning.
constexpr int MAX_FUNCTION_DEFS = 0x7FFF;

// Marks on local types besides the compile-time type.
constexpr int LOCAL_REF = 0x100;    // declared with ref
constexpr int LOCAL_UNUSED = 0x200; // declared, not read yet

// ==== Locals ====

struct local_info_t {
    int runtime_index; // the slot
    ident_hash_elem_t *ihe;
};

extern local_info_t *locals;
extern uint16_t *type_of_locals;
// First entries of the function being compiled; they move forward while an
// anonymous function inside it is compiled.
extern local_info_t *locals_ptr;
extern uint16_t *type_of_locals_ptr;
extern int current_number_of_locals; // names in scope
extern int max_num_locals;           // slots used by the function
extern int locals_size;
extern int type_of_locals_size;

void init_locals();
int add_local_name(const char *name, int type);
void pop_n_locals(int n);
void free_all_local_names(int warn);
void deactivate_current_locals();
void reactivate_current_locals();
void reallocate_locals();
void clean_up_locals();

// What entering an anonymous function saves of the enclosing function.
struct anon_locals_save_t {
    int num_locals;
    int max_num_locals;
};
// Hides the enclosing locals and starts the anonymous function's tables after
// them; leaving (after its names are released) restores and shows them again.
void enter_anonymous_locals(anon_locals_save_t *save);
void leave_anonymous_locals(const anon_locals_save_t *save);

// ==== Globals ====

struct variable_t {
    char *name;    // shared string
    uint16_t type; // with DECL_* bits
};

// Set once the file defined a global variable.
extern int var_defined;

int define_new_variable(const char *name, int type);
int define_variable(const char *name, int type);
void copy_variables(program_t *prog, int mods);

// The declaration-modifier merge of inherited functions and variables.
int merge_modifiers(int decl, int mods);

// ==== Functions ====

int define_new_function(const char *name, int num_arg, int num_local, int flags, int type);
int copy_functions(program_t *prog, int mods);
int find_matching_function(program_t *prog, const char *name, parse_node_t *node);
int arrange_call_inherited(const char *name, parse_node_t *node);
parse_node_t *check_refs(int num_refs, parse_node_t *args, parse_node_t *call);

// Frees the chains of overridden definitions of every function record.
void free_function_def_chains();

struct overload_warning_t {
    overload_warning_t *next;
    char *func; // the function name
    char *warn; // the text
};
extern overload_warning_t *overload_warnings;
void show_overload_warnings();
void remove_overload_warnings(const char *name);

// ==== Classes ====

void copy_structures(program_t *prog);
void fix_class_type(int *type, program_t *prog);
int find_class_member(int which, const char *name, int *type);
int lookup_class_member(int which, const char *name, int *type);
int lookup_any_class_member(const char *name, int *type);
int check_class(int which, program_t *prog, int prog_class);

// Initialisers of new(class ...): a head node (kind = count, r = first
// element, l = last) and one element per "name: value" (v = the value, r =
// the next element; the member's scratch-text name is held by the element).
parse_node_t *add_member_init(parse_node_t *list, char *name, parse_node_t *value);
const char *member_init_name(const parse_node_t *element);
parse_node_t *reorder_class_values(int which, parse_node_t *inits);

// ==== Program strings ====

extern int32_t string_idx[256]; // bucket heads
extern uint32_t string_tags[8]; // used buckets
extern int freed_string;        // lowest free slot, -1 when none

int store_prog_string(const char *text);
void free_prog_string(int index);
// Empties the bucket map; the compile's string areas are the driver's.
void reset_prog_strings();

// ==== The compile's tables ====

inline int num_function_defs() {
    return int(mem_block[AREA_FUNCTION_DEFS].current_size / sizeof(compiler_temp_t));
}
inline compiler_temp_t *function_def(int n) {
    return reinterpret_cast<compiler_temp_t *>(mem_block[AREA_FUNCTION_DEFS].block) + n;
}
inline int num_own_functions() {
    return int(mem_block[AREA_FUNCTIONS].current_size / sizeof(function_t));
}
inline function_t *own_function(int n) {
    return reinterpret_cast<function_t *>(mem_block[AREA_FUNCTIONS].block) + n;
}
// The function_t behind a record: the own one for a record of this file
// (prog null), else the defining program's. Never decided from the flags.
inline function_t *def_function(const compiler_temp_t *rec) {
    return rec->prog ? rec->u.func : own_function(rec->u.index);
}
inline int num_known_variables() {
    return int(mem_block[AREA_ALL_VARIABLES].current_size / sizeof(variable_t));
}
inline variable_t *known_variable(int n) {
    return reinterpret_cast<variable_t *>(mem_block[AREA_ALL_VARIABLES].block) + n;
}
inline int num_compile_classes() {
    return int(mem_block[AREA_CLASSES].current_size / sizeof(class_def_t));
}
inline class_def_t *compile_class(int n) {
    return reinterpret_cast<class_def_t *>(mem_block[AREA_CLASSES].block) + n;
}
inline int num_compile_class_members() {
    return int(mem_block[AREA_CLASS_MEMBERS].current_size / sizeof(class_member_entry_t));
}
inline class_member_entry_t *compile_class_member(int n) {
    return reinterpret_cast<class_member_entry_t *>(mem_block[AREA_CLASS_MEMBERS].block) + n;
}
inline int num_prog_strings() {
    return int(mem_block[AREA_STRINGS].current_size / sizeof(char *));
}
inline char *prog_string(int n) {
    return reinterpret_cast<char **>(mem_block[AREA_STRINGS].block)[n];
}
inline int num_compile_inherits() {
    return int(mem_block[AREA_INHERITS].current_size / sizeof(inherit_t));
}
inline inherit_t *compile_inherit(int n) {
    return reinterpret_cast<inherit_t *>(mem_block[AREA_INHERITS].block) + n;
}
