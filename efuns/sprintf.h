// Formatted output: the sprintf engine with its column and table modes, and
// the sprintf and printf efuns.
#pragma once

#include <cstdint>

#include "values/outbuffer.h"
#include "values/svalue.h"

// Flag word of one conversion specification.
constexpr int32_t INFO_T_MASK = 0xF;
constexpr int32_t INFO_T_BAD = 1;
constexpr int32_t INFO_T_NULL = 2;
constexpr int32_t INFO_T_SVALUE = 3;
constexpr int32_t INFO_T_TEXT = 4;
constexpr int32_t INFO_T_INT = 8; // every type with this bit is an integer-class conversion
constexpr int32_t INFO_T_DECIMAL = 8;
constexpr int32_t INFO_T_CHARACTER = 9;
constexpr int32_t INFO_T_OCTAL = 10;
constexpr int32_t INFO_T_HEX_LOWER = 11;
constexpr int32_t INFO_T_HEX_UPPER = 12;
constexpr int32_t INFO_T_REAL = 13;
constexpr int32_t INFO_ALIGN_CENTRE = 0x10;
constexpr int32_t INFO_ALIGN_LEFT = 0x20;
constexpr int32_t INFO_SIGN_SPACE = 0x40;
constexpr int32_t INFO_SIGN_PLUS = 0x80;
constexpr int32_t INFO_EACH_ELEMENT = 0x100;
constexpr int32_t INFO_COLUMN_MODE = 0x200;
constexpr int32_t INFO_TABLE_MODE = 0x400;

// Error codes of the engine; each has its message in the engine.
enum sprintf_error_t : int {
    SPRINTF_ERR_OUTPUT_FULL = 1,
    SPRINTF_ERR_MISSING_ARG = 2,
    SPRINTF_ERR_STAR_TYPE = 3,
    SPRINTF_ERR_NO_PRECISION = 4,
    SPRINTF_ERR_BAD_FORMAT = 5,
    SPRINTF_ERR_NOT_STRING = 6,
    SPRINTF_ERR_NEEDS_WIDTH = 7,
    SPRINTF_ERR_INT_CONVERSION = 8,
    SPRINTF_ERR_NO_CONVERSION = 9,
    SPRINTF_ERR_NO_QUOTE = 10,
    SPRINTF_ERR_FORMAT_END = 11,
    SPRINTF_ERR_EMPTY_PAD = 12,
    SPRINTF_ERR_NOT_ARRAY = 13,
    SPRINTF_ERR_OWN_TEXT = 14,
};

// A pad string: a stretch of the format text after its opening quote,
// escape backslashes included. Length 0: pad with blanks.
struct pad_info_t {
    const char *what;
    int32_t len;
};

// One column of a table: positions in the laid-out text. A position at or
// past the text's end stands for an empty column; `cur` is -1 once the
// column is used up.
struct tab_data_t {
    int64_t start;
    int64_t cur;
};

// A pending column or table, waiting for the end of the output line.
struct cst {
    const char *text;   // the text laid out (kept alive by `held`), ended by a NUL
    int64_t text_len;   // table: its length up to the NUL
    int64_t col;        // column: where the next piece starts
    tab_data_t *tab;    // table: nocols + 1 entries (the last marks the end)
    uint32_t nocols;    // table columns
    pad_info_t pad;     // len 0: none
    uint32_t start;     // output column at which the field began
    uint32_t size;      // column: the field size; table: the width of a cell
    uint32_t remainder; // table: characters after the last cell
    int32_t pres;       // column: the longest piece
    int32_t info;       // the conversion's flag word
    svalue_t held;      // a text made for the conversion ("%O"), or the number 0
    cst *next;
};

// The state of one running formatting call; calls nest (the master's
// object_name apply, asked during "%O", may format text itself).
struct sprintf_state_t {
    outbuffer_t obuff;
    cst *csts;
    int32_t cur_arg;
    svalue_t clean;
    sprintf_state_t *next;
    // Bookkeeping that keeps the work of a call in proportion to its output.
    cst **csts_tail;    // the link a new pending entry goes into
    int32_t line_start; // output position after its last newline
    uint32_t printing;  // pending entries that print something on every line
    uint32_t silent;    // pending tables of zero-width cells and no pad string
};

extern sprintf_state_t *sprintf_state;

void push_sprintf_state();
void pop_sprintf_state();

// Formats format_str with the argc values at argv. Returns a new malloced
// counted string owned by the caller, or null when the result is empty.
char *string_print_formatted(const char *format_str, int argc, svalue_t *argv);

void f_sprintf();
void f_printf();
