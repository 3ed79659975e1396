// Stand-in until the efun and instruction tables are built: the instruction
// table row and the efun dispatch table that the interpreter reads.
#pragma once

#include <cstdint>

constexpr int DEFAULT_NONE = 255;
constexpr int DEFAULT_THIS_OBJECT = 254;
constexpr int EFUN_UNLIMITED_ARGS = -1;

struct instr_t {
    int16_t max_arg;
    int16_t min_arg;
    int16_t type[4];
    int16_t Default;
    int16_t ret_type;
    const char *name;
    const char *routine;
    int32_t arg_index;
};

typedef void (*efun_func_t)(void);

extern instr_t instrs[512];
extern efun_func_t efun_table[236];

const char *query_instr_name(int instr);
