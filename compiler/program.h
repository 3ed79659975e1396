// A compiled Vyn file: one program_t block holding its code and tables,
// shared by reference among the objects, inheritors and pointers that use it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "values/class.h"
#include "values/svalue.h"

// Compile-time types: a base code in the low 6 bits, plus the array and
// class marks (a class type's low 6 bits are its index in `classes`).
constexpr int TYPE_UNKNOWN = 0;
constexpr int TYPE_MIXED = 1;
constexpr int TYPE_NOVALUE = 2;
constexpr int TYPE_VOID = 3;
constexpr int TYPE_INT = 4;
constexpr int TYPE_STRING = 5;
constexpr int TYPE_OBJECT = 6;
constexpr int TYPE_MAPPING = 7;
constexpr int TYPE_FUNCTION = 8;
constexpr int TYPE_FLOAT = 9;
constexpr int TYPE_BUFFER = 10;
constexpr int TYPE_ARRAY_OF = 0x40;
constexpr int TYPE_CLASS = 0x80;
constexpr int TYPE_MOD_MASK = 0xff;

// Function flags (function_flags entries).
constexpr int FUNC_INHERITED = 0x1;
constexpr int FUNC_UNDEFINED = 0x2;
constexpr int FUNC_STRICT_TYPES = 0x4;
constexpr int FUNC_PROTOTYPE = 0x8;
constexpr int FUNC_TRUE_VARARGS = 0x10;
constexpr int FUNC_VARARGS = 0x20;
// An alias slot: the low 15 bits are the runtime index of the slot that is
// called instead; no other bit is meaningful.
constexpr int FUNC_ALIAS = 0x8000;
constexpr int FUNC_ALIAS_TARGET_MASK = 0x7FFF;

// Declaration modifiers, shared by functions, variables and inherits.
constexpr int DECL_HIDDEN = 0x100;
constexpr int DECL_PRIVATE = 0x200;
constexpr int DECL_PROTECTED = 0x400;
constexpr int DECL_IMPLICIT_PUBLIC = 0x800;
constexpr int DECL_NOMASK = 0x1000;
constexpr int DECL_NOT_SAVED = 0x2000;
constexpr int DECL_PUBLIC = 0x4000;
constexpr int DECL_ACCESS_MASK = 0x4F00;

// One own function of a program.
struct function_t {
    char *name;                     // shared string
    uint16_t type;                  // return type: a compile-time type code
    uint8_t num_arg;                // declared parameters
    uint8_t num_local;              // locals beyond the parameters
    int32_t address;                // offset of the body in the code
    uint32_t calls, self, children; // profile: calls, microseconds in itself and below
};

// One direct inherit.
struct inherit_t {
    program_t *prog;                // holds one reference
    uint32_t function_index_offset; // its first runtime function slot
    uint32_t variable_index_offset; // its first variable in the object's block
    uint16_t type_mod;              // DECL_* modifiers written before the inherit
};

struct class_member_entry_t {
    uint16_t name; // string index
    uint16_t type;
};

// A program: this header and, in the same allocation, its code and tables
// (see the layout below); the line-number block is a separate allocation.
// Sizes, addresses and counts are 32-bit; the 16-bit fields of the tables
// and operands are guarded by the limits below.
struct program_s {
    char *name;              // shared: file name relative to the mudlib, with ".c"
    uint16_t flags;          // always 0
    uint32_t last_inherited; // runtime slots of inherited functions; own ones start here
    uint32_t ref;            // the object, its clones, inheriting programs, apply-cache entries
    uint32_t func_ref;       // function pointers of the local and functional kinds
    int32_t extra_ref;
    int32_t extra_func_ref;
    unsigned char *program;     // the code
    unsigned char *line_info;   // the line records inside the line-number block
    uint16_t *file_info;        // the line-number block; null while swapped out
    int32_t line_swap_index;    // -1, or the swap-file position of the line-number block
    function_t *function_table; // num_functions_defined own functions
    uint16_t *function_flags;   // last_inherited + num_functions_defined slots
    class_def_t *classes;
    class_member_entry_t *class_members;
    char **strings;        // num_strings shared strings; strings[0] is the file name
    char **variable_table; // names (shared) of the own variables
    uint16_t *variable_types;
    inherit_t *inherit;       // direct inherits in source order; null when none
    int32_t total_size;       // bytes of the block, header included
    uint16_t *argument_types; // null when none are kept
    uint16_t *type_start;     // per own function, its first argument type or 0xFFFF
    uint32_t heart_beat;      // 1 + runtime index of heart_beat, or 0
    uint32_t program_size;    // bytes of code; 0 for a program translated to C
    uint32_t num_classes;
    uint32_t num_functions_defined;
    uint32_t num_strings;
    uint32_t num_variables_total; // an object's variables, inherited ones included
    uint32_t num_variables_defined;
    uint32_t num_inherited;
    // Own functions by name address, as positions in function_table, for a
    // program whose table order no longer follows its names' addresses
    // (loaded from disk); separately allocated, null when the table itself
    // is in name order.
    uint32_t *function_name_index;
    // The run table of the interpreter (interpreter/code_runs.h), made on
    // first use; separately allocated, null until then.
    uint16_t *runs;
};

// Runtime function slots of a program: inherited, then own.
inline uint32_t num_runtime_functions(const program_t *prog) {
    return prog->last_inherited + prog->num_functions_defined;
}

// ==== Size limits ====
//
// Fields that the bytecode and the tables keep in 16 bits or fewer. A
// compile that would pass one of them fails ("Program too large"); nothing
// is ever cut to fit.
constexpr uint32_t PROG_MAX_FUNCTION_SLOTS =
    FUNC_ALIAS_TARGET_MASK + 1;                       // alias targets, call operands
constexpr uint32_t PROG_MAX_STRINGS = 0x10000;        // F_STRING's u16, class and member names
constexpr uint32_t PROG_MAX_CLASSES = 64;             // the low 6 bits of a class type
constexpr uint32_t PROG_MAX_CLASS_MEMBERS = 0x10000;  // class_def_t.index and .size
constexpr uint32_t PROG_MAX_ARGUMENT_TYPES = 0xFFFF;  // type_start entries; 0xFFFF means none
constexpr uint32_t PROG_MAX_INHERITS = 256;           // F_CALL_INHERITED's u8
constexpr uint32_t PROG_MAX_LINE_BLOCK_SIZE = 0xFFFF; // word 0 of the line-number block
constexpr size_t PROG_MAX_TOTAL_SIZE = INT32_MAX;     // total_size

// ==== Block layout ====
//
// The header, then these parts in this order, each starting on an 8-byte
// boundary; an empty part takes no room and its pointer is null.
enum program_part_t : int {
    PART_CODE,
    PART_FUNCTIONS,
    PART_FUNCTION_FLAGS,
    PART_ARGUMENT_TYPES,
    PART_TYPE_START,
    PART_CLASSES,
    PART_CLASS_MEMBERS,
    PART_STRINGS,
    PART_VARIABLE_NAMES,
    PART_VARIABLE_TYPES,
    PART_INHERITS,
    NUM_PROGRAM_PARTS
};

// What a program block holds; its layout follows from these counts alone.
struct program_counts_t {
    uint32_t program_size;          // bytes of code
    uint32_t last_inherited;        // inherited runtime slots
    uint32_t num_functions_defined; // own functions kept
    uint32_t num_argument_types;    // 0 when argument types are not kept
    uint32_t num_classes;
    uint32_t num_class_members;
    uint32_t num_strings;
    uint32_t num_variables_defined;
    uint32_t num_inherited;
};

struct program_layout_t {
    size_t offset[NUM_PROGRAM_PARTS]; // from the block start
    size_t size[NUM_PROGRAM_PARTS];   // exact bytes of each part
    size_t total_size;
};

constexpr size_t PROGRAM_PART_ALIGN = 8;

program_layout_t compute_program_layout(const program_counts_t &counts);

// The limit that a program of these counts would pass, or null when it fits.
const char *program_limit_exceeded(const program_counts_t &counts);

// A new zeroed block laid out for the counts: part pointers, counts and
// total_size set, line_swap_index -1, both reference counts 0 (the caller
// takes its own), the statistics raised. The counts must fit the limits.
program_t *allocate_program(const program_counts_t &counts, program_layout_t *layout);

// Copies bytes into one part of a block made by allocate_program. A copy
// larger than the part is fatal: it would write past the part, or the block.
void copy_program_part(program_t *prog, const program_layout_t &layout, program_part_t part,
                       const void *src, size_t bytes);

// ==== Lifetime and lookups ====

// Programs in memory and the sum of their total_size.
extern int total_num_prog_blocks;
extern int64_t total_prog_block_size;

void reference_prog(program_t *prog, const char *tag);
// Drops one reference; the program goes with the last one when no function
// pointer holds it. With free_sub_strings 0 (a swap-out) only the block is
// freed: its names and strings stay with the swapped image.
void free_prog(program_t *prog, int free_sub_strings);
// Frees the program now: its names, strings, inherits' references, line
// numbers and block.
void deallocate_program(program_t *prog);
// unpin_program (a function pointer's hold ending) is in values/upcalls.h.
// The definition behind runtime index `index`, owned by the defining program
// (stored in *defining when that is given).
function_t *find_func_entry(program_t *prog, int index, program_t **defining = nullptr);
// The name of variable `index` of an object of prog (no new reference).
const char *variable_name(program_t *prog, int index);

// Runtime slots that an inheritor of prog takes over: all of them but a
// trailing variable initialiser ("#global_init#"), which is never inherited.
inline uint32_t num_inheritable_functions(const program_t *prog) {
    uint32_t n = num_runtime_functions(prog);
    if (prog->num_functions_defined > 0 &&
        prog->function_table[prog->num_functions_defined - 1].name[0] == '#')
        n--;
    return n;
}

// Visits the variables of an object of prog in index order (those of the
// inherited programs first, depth first in inherit order, then prog's own):
// fn(index, name, type, saved), where saved is false for a nosave variable
// or one of a nosave inherit.
template <class F>
void walk_variables(const program_t *prog, uint32_t first, bool nosave, F &fn) {
    for (uint32_t i = 0; i < prog->num_inherited; i++) {
        const inherit_t &inh = prog->inherit[i];
        walk_variables(inh.prog, first + inh.variable_index_offset,
                       nosave || (inh.type_mod & DECL_NOT_SAVED), fn);
    }
    uint32_t own = first + prog->num_variables_total - prog->num_variables_defined;
    for (uint32_t j = 0; j < prog->num_variables_defined; j++) {
        int type = prog->variable_types[j];
        fn(own + j, prog->variable_table[j], type, !nosave && !(type & DECL_NOT_SAVED));
    }
}

// Releases a program's line-number block in the swap file (the swapper).
void remove_line_swap(program_t *prog);

// ==== Moving blocks (the swap file, saved programs) ====

// The block's pointers into itself as offsets from its start (0 stands for
// a null pointer: the header sits at offset 0), and back, so that the block
// can live at another address. For a copy of a block, base is the block it
// was copied from (its pointers still point there); null means prog itself.
void locate_out(program_t *prog, const void *base = nullptr);
void locate_in(program_t *prog);

// Rebuilds function_name_index: the table positions in the order of their
// names' addresses (a program whose names were shared anew, at new
// addresses). The table itself keeps its order, the runtime index space.
void build_function_name_index(program_t *prog);

// The table position of prog's own function with the shared name `name`, or
// -1: a binary search on the name's address. The table is in name-address
// order after a compile, the "#" initialiser last; a program loaded from
// disk carries function_name_index, its positions in the new address order.
// The initialiser is never found by name.
int find_own_function(const program_t *prog, const char *name);
