// The preprocessor: owns the input of a compile (the source file, its
// includes, and text pushed back in front of the read position) and handles
// directives, macros, conditionals, text blocks and token pasting for the
// lexer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/compile_state.h"

// Byte that marks the end of a file's data in the input.
constexpr unsigned char END_OF_BUFFER = 0xff;

// The PRAGMA_* bits are those of the compile state.
constexpr int DEFAULT_PRAGMAS =
    PRAGMA_STRICT_TYPES | PRAGMA_WARNINGS | PRAGMA_SAVE_TYPES | PRAGMA_ERROR_CONTEXT;

constexpr int DEFN_UNDEFINED = 1;  // removed by #undef, entry kept for reuse
constexpr int DEFN_PREDEFINED = 2; // installed at start-up, never removed
constexpr int MAX_MACRO_ARGS = 24;
constexpr int MAX_INCLUDE_DEPTH = 31;
constexpr int MAX_EXPANSIONS_PER_LINE = 25001;
constexpr int MAX_MACRO_NESTING = 256; // macros expanded inside one argument
constexpr int NAME_MAX_LENGTH = 256;
constexpr int MACRO_VALUE_MAX = 4095;

struct defn_s {
    defn_s *next;
    char *name;
    char *exps; // parameters stored as '@' 'A'+k, a literal '@' doubled
    int flags;
    int nargs; // -1: no parameter list
};
typedef struct defn_s defn_t;

// Read position and the last newline of the buffered data: the lexer reads
// freely up to and including last_nl and calls refill_buffer past it.
extern unsigned char *outp;
extern unsigned char *last_nl;

// Line state of the compile.
extern char *current_file; // shared string, no leading "/"
extern int current_file_id;
extern int current_line;       // line in the current file
extern int current_line_base;  // absolute line = current_line_base + current_line
extern int current_line_saved; // lines of the current file recorded in the file table
extern int total_lines;
extern int pragmas;

extern int nexpands; // macro expansions on the current line
extern int incnum;   // includes open

// Compile lifecycle and start-up.
void start_new_file(int fd);
void end_new_file();
// The macros every compile starts with: the driver's own, then one per -D
// flag of the command line.
void add_predefines();
// A -D flag of the command line: the text after "-D" (not copied).
struct vyn_predef_s {
    char *flag;
    vyn_predef_s *next;
};
typedef struct vyn_predef_s vyn_predef_t;
extern vyn_predef_t *vyn_predefs; // newest first

void set_inc_list(char *list);
const char *show_error_context();
const char *main_file_name();

// Macros.
defn_t *lookup_define(const char *name);
defn_t *lookup_definition(const char *name);
void add_define(const char *name, int nargs, const char *exps);

// Services for the lexer.
void refill_buffer();
void add_input(const char *text, size_t len);
void add_input(const char *text);
void skip_comment();
void skip_line();
void handle_directive();
int expand_define();
// Reads the text or array block after "@" or "@@"; returns the token to
// hand to the grammar, or -1 when lexing goes on (after an error).
int read_text_block(bool array_block);
// Called at the end-of-buffer mark: 1 when an include ended and lexing goes
// on in its includer, 0 at the end of the main file.
int end_of_input();
// Token pasting: an identifier followed by "##" joins the next identifier.
bool paste_pending();
void paste_append(const char *text, bool after_function_open);
void paste_complete();
