// A compiled Vyn file: one program_t block holding its code and tables,
// shared by reference among the objects, inheritors and pointers that use it.
#pragma once

#include <cstdint>

#include "interpreter/svalue.h"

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
constexpr int FUNC_ALIAS = 0x8000;

// Declaration modifiers, shared by functions, variables and inherits.
constexpr int DECL_HIDDEN = 0x100;
constexpr int DECL_PRIVATE = 0x200;
constexpr int DECL_PROTECTED = 0x400;
constexpr int DECL_IMPLICIT_PUBLIC = 0x800;
constexpr int DECL_NOMASK = 0x1000;
constexpr int DECL_NOT_SAVED = 0x2000;
constexpr int DECL_PUBLIC = 0x4000;
constexpr int DECL_ACCESS_MASK = 0x4F00;

struct function_t {
    char *name; // shared string
    uint16_t type;
    uint8_t num_arg;
    uint8_t num_local;
    int32_t address; // offset of the body in the code
    uint32_t calls, self, children;
};

struct inherit_t {
    program_t *prog; // holds one reference
    uint32_t function_index_offset;
    uint32_t variable_index_offset;
    uint16_t type_mod;
};

struct class_def_t {
    uint16_t name; // index into strings
    uint16_t type;
    uint16_t size;  // members
    uint16_t index; // first member in class_members
};

struct class_member_entry_t {
    uint16_t name; // string index
    uint16_t type;
};

// Sizes, addresses and counts that the saved and swapped forms keep in
// 16 bits are 32-bit here; the compiler refuses programs that would not fit.
struct program_s {
    char *name; // shared: file name relative to the mudlib, with ".c"
    uint16_t flags;
    uint32_t last_inherited;
    uint32_t ref;
    uint32_t func_ref;
    int32_t extra_ref;
    int32_t extra_func_ref;
    unsigned char *program;
    unsigned char *line_info;
    uint16_t *file_info;
    int32_t line_swap_index;
    function_t *function_table;
    uint16_t *function_flags;
    class_def_t *classes;
    class_member_entry_t *class_members;
    char **strings;
    char **variable_table;
    uint16_t *variable_types;
    inherit_t *inherit;
    int32_t total_size;
    uint16_t *argument_types;
    uint16_t *type_start;
    uint32_t heart_beat;
    uint32_t program_size;
    uint32_t num_classes;
    uint32_t num_functions_defined;
    uint32_t num_strings;
    uint32_t num_variables_total;
    uint32_t num_variables_defined;
    uint32_t num_inherited;
};

extern int total_num_prog_blocks;
extern int total_prog_block_size;

void reference_prog(program_t *prog, const char *tag);
void free_prog(program_t *prog, int free_sub_strings);
void deallocate_program(program_t *prog);
function_t *find_func_entry(program_t *prog, int index);
const char *variable_name(program_t *prog, int index);
