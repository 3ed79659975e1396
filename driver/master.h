// The master object (its applies, called by index) and the simul_efun
// object (the table of simul_efun functions every program may call).
#pragma once

#include <cstdint>

#include "interpreter/svalue.h"

struct function_t;

// ==== Master applies ====

enum : int {
    APPLY_AUTHOR_FILE = 0,
    APPLY_COMPILE_OBJECT,
    APPLY_CONNECT,
    APPLY_CRASH,
    APPLY_CREATOR_FILE,
    APPLY_DOMAIN_FILE,
    APPLY_EPILOG,
    APPLY_ERROR_HANDLER,
    APPLY_GET_BB_UID,
    APPLY_GET_SAVE_FILE_NAME,
    APPLY_GET_ROOT_UID,
    APPLY_LOG_ERROR,
    APPLY_MAKE_PATH_ABSOLUTE,
    APPLY_FLAG,
    APPLY_OBJECT_NAME,
    APPLY_PARSER_ERROR_MESSAGE,
    APPLY_PRELOAD,
    APPLY_PRIVS_FILE,
    APPLY_RETRIEVE_ED_SETUP,
    APPLY_SAVE_ED_SETUP,
    APPLY_SLOW_SHUTDOWN,
    APPLY_PARSE_COMMAND_USERS,
    APPLY_VALID_ASM,
    APPLY_VALID_BIND,
    APPLY_VALID_COMPILE_TO_C,
    APPLY_VALID_DATABASE,
    APPLY_VALID_HIDE,
    APPLY_VALID_LINK,
    APPLY_PARSE_COMMAND_PREPOS_LIST,
    APPLY_VALID_OBJECT,
    APPLY_VALID_OVERRIDE,
    APPLY_PARSE_COMMAND_ALL_WORD,
    APPLY_PARSE_COMMAND_PREPOS_LIST2,
    APPLY_VALID_READ,
    APPLY_VALID_SAVE_BINARY,
    APPLY_VALID_SETEUID,
    APPLY_VALID_SHADOW,
    APPLY_VALID_SOCKET,
    APPLY_VALID_WRITE,
    APPLY_PARSE_GET_FIRST_INVENTORY,
    APPLY_PARSE_GET_NEXT_INVENTORY,
    APPLY_PARSE_GET_ENVIRONMENT,
    // Consent to take over a connection (exec) and to watch one (snoop).
    APPLY_VALID_EXEC,
    APPLY_VALID_SNOOP,
    NUM_MASTER_APPLIES
};

extern const char *const applies_table[NUM_MASTER_APPLIES];

// A function found by name: its defining record and its runtime index.
struct function_lookup_info_t {
    function_t *func; // null when the object does not define the function
    int index;
};

// One row per apply for the current master, rebuilt by set_master.
extern function_lookup_info_t master_applies[NUM_MASTER_APPLIES];

// What a master apply gave: the result, or why there is none.
struct master_result_t {
    enum status_t : uint8_t {
        CALLED,    // value: the result slot (valid until the next apply)
        MISSING,   // the master lacks the function (or, when protected, it failed)
        NO_MASTER, // no master is loaded yet
    } status;
    svalue_t *value;

    bool called() const { return status == CALLED; }
    bool no_master() const { return status == NO_MASTER; }
    // Called and answered with the number 0.
    bool answered_zero() const {
        return status == CALLED && value->type == T_NUMBER && value->u.number == 0;
    }
};

// Calls master apply fun with the num_arg values on top of the value stack,
// directly by its index (every visibility reaches it). Without a master or
// without the function the arguments are popped. Errors are not caught.
master_result_t apply_master_ob(int fun, int num_arg);
// The same under its own error context: an error counts as a missing apply.
master_result_t safe_apply_master_ob(int fun, int num_arg);

// Permission rule A: no master allows; a missing function or the number 0
// denies; any other answer allows.
inline bool permission_rule_a(const master_result_t &r) {
    return r.no_master() || (r.called() && !r.answered_zero());
}
// Permission rule B: no master, a missing function and the number 0 deny.
inline bool permission_rule_b(const master_result_t &r) {
    return r.called() && !r.answered_zero();
}

// Start-up: loads the configured master file; exits with -1 when it yields no
// object.
void init_master();
// Makes ob the master (one reference) and rebuilds master_applies. Logs the
// permission applies that it lacks, with what their absence means.
void set_master(object_t *ob);
void get_master_applies(object_t *ob);

// ==== The simul_efun table ====

// A simul_efun name and its index; the rows are ordered by the address of
// the shared name string.
struct simul_entry {
    char *name; // shared, one reference held by the table
    uint16_t index;
};

// By simul index: the function (null once it left the simul_efun object).
extern function_lookup_info_t *simuls;
extern int num_simul_efun;
extern simul_entry *simul_names;

// Start-up: loads the simul_efun object ("No simul_efun" without a file);
// exits with -1 when the file yields no object.
void init_simul_efun(const char *file);
void set_simul_efun(object_t *ob);
void get_simul_efuns(program_t *prog);
void find_or_add_simul_efun(function_t *funp, int runtime_index);
void remove_simuls();
