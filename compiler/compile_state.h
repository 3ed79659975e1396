// State of the compile in progress that the tree builders, the optimizer and
// the emitter read: work areas, line counters, pragmas, error counting.
#pragma once

#include <cstdint>

#include "compiler/program.h"

struct parse_node_s;

// Growable work areas of one compile; each doubles as needed.
struct mem_block_t {
    char *block;
    uint32_t current_size; // bytes in use
    uint32_t max_size;     // bytes allocated
};

constexpr int AREA_CODE = 0;
constexpr int AREA_FUNCTIONS = 1;
constexpr int AREA_STRINGS = 2;
constexpr int AREA_VAR_NAMES = 3;
constexpr int AREA_VAR_TYPES = 4;
constexpr int AREA_LINE_RECORDS = 5;
constexpr int AREA_FILE_INFO = 6;
constexpr int AREA_INHERITS = 7;
constexpr int AREA_CLASSES = 8;
constexpr int AREA_CLASS_MEMBERS = 9;
constexpr int AREA_ARG_TYPES = 10;
constexpr int AREA_ARG_INDEX = 11;
constexpr int AREA_UNUSED_12 = 12;
constexpr int AREA_CASES = 13;
constexpr int AREA_STRING_NEXT = 14;
constexpr int AREA_STRING_REFS = 15;
constexpr int AREA_INCLUDES = 16;
constexpr int AREA_SWITCH_PATCHES = 17;
constexpr int AREA_FUNCTIONALS = 18;
constexpr int AREA_FUNCTION_DEFS = 19;
constexpr int AREA_ALL_VARIABLES = 20;
constexpr int AREA_UNUSED_21 = 21;
constexpr int NUMAREAS = 22;

extern mem_block_t mem_block[NUMAREAS];

// Appends size bytes to an area and returns them.
char *allocate_in_mem_block(int area, int size);

// One function name known to the compile (own or inherited).
struct compiler_temp_t {
    uint16_t flags;
    uint16_t offset;                // inherit it came through
    uint16_t function_index_offset; // its runtime index inside that inherit
    program_t *prog;                // defining program, null for own functions
    union {
        int index;        // own: index into AREA_FUNCTIONS
        function_t *func; // inherited: the defining function_t
    } u;
    compiler_temp_t *next; // definitions it overrode
};

// Runtime function index of each function-definition record.
extern int *comp_def_index_map;

// Compile pragmas.
constexpr int PRAGMA_STRICT_TYPES = 1;
constexpr int PRAGMA_WARNINGS = 2;
constexpr int PRAGMA_SAVE_TYPES = 4;
constexpr int PRAGMA_SAVE_BINARY = 8;
constexpr int PRAGMA_OPTIMIZE = 16;
constexpr int PRAGMA_ERROR_CONTEXT = 32;
extern int pragmas;

// Line state of the preprocessor; absolute lines count across includes.
extern char *current_file;
extern int current_file_id;
extern int current_line;
extern int current_line_base;
extern int current_line_saved;

// Errors counted in this compile; a compile with any error builds nothing.
extern int num_parse_error;
void yyerror(const char *msg);
void yywarn(const char *msg);

// Appends one {lines, file id} pair to the file table.
void save_file_info(int file_id, int lines);

// Program strings of the compile (index 0 is the file name).
int store_prog_string(const char *text);

// Type checking of the current function: 0 off, else its return type.
extern int exact_types;
char *get_type_name(char *buf, char *end, int type);
void type_error(const char *msg, int type);

// Side effects of a discarded array or mapping literal.
parse_node_s *throw_away_call(parse_node_s *node);
parse_node_s *throw_away_mapping(parse_node_s *node);
