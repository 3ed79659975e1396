// The bytecode emitter: parse trees into the code area, with multi-push runs,
// patched branches, switch tables, function constructors and line records.
#pragma once

#include <cstdint>

#include "compiler/parse_tree.h"
#include "compiler/program.h"

// The largest code area and line-number block that the saved and swapped
// forms of a program can describe (their size fields are 16 bits).
constexpr uint32_t MAX_PROGRAM_SIZE = 0xffff;
constexpr uint32_t MAX_LINE_BLOCK_SIZE = 0xffff;

// Emitter state of the compile in progress.
extern int current_num_values;
extern parse_node_t *branch_list[3];
extern int push_state;
extern uint32_t push_start;
extern int32_t line_being_generated;
extern uint32_t last_size_generated;
extern unsigned char *prog_code;     // write position in AREA_CODE
extern unsigned char *prog_code_max; // end of its capacity

void i_initialize_parser();
void i_uninitialize_parser();
void i_generate_node(parse_node_t *node);
void i_generate_final_program(int flag);

// Optimizes (under the optimize pragma) and emits one function body;
// returns the code offset of its first instruction.
int32_t generate_function(function_t *func, parse_node_t *body, int num_locals);
// Emits a whole tree when no compile error has been counted; returns the
// offset where it starts (0 with errors) and frees the tree's nodes.
int32_t generate(parse_node_t *node);

int node_always_true(parse_node_t *cond);
int generate_conditional_branch(parse_node_t *cond);

// Bytes of code written so far.
uint32_t code_size();

// Writers.
void ins_byte(unsigned char b);
void ins_short(uint16_t s);
void ins_int(int32_t i);
void ins_real(float f);
void upd_byte(uint32_t offset, unsigned char value);
void upd_short(uint32_t offset, uint32_t value, const char *what);
void ins_rel_short(uint32_t value);
void write_number(int32_t n);
int try_to_push(int kind, int index);
void end_pushes();
void switch_to_line(int32_t line);
