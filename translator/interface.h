// The table of programs translated to C and linked into the server: one
// entry per program, ended by a null entry. Start-up enters a placeholder
// for each into the object table (init_vyn_to_c); the vyn_info efun lists
// them.
#pragma once

// One row of a translated program's string switch table; a row with a null
// string ends the table.
struct string_switch_entry_s {
    const char *string; // a C string in the table, shared once fixed
    int index;          // the case number
};
typedef struct string_switch_entry_s string_switch_entry_t;

struct interface_t {
    const char *fname;                            // the program's path without its final ".c"
    void **jump_table;                            // the C functions, in function-table order
    string_switch_entry_t **string_switch_tables; // null-terminated, or null
};

extern interface_t *interface[];
