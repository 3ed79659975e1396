// What the compiler and the interpreter call in the layers above them.
// The driver implements most of it; the parts whose subsystem is not built
// yet have stand-ins beside the code that will replace them (named at each
// section). Nothing else in compiler/ or interpreter/ reaches up.
#pragma once

#include <cstdint>

#include "values/svalue.h"

struct function_t;

// ==== Start-up flags (driver/startup.cc) ====

// -c: compiles and the use of saved programs are reported in the debug log.
extern int comp_flag;

// ==== Objects (driver/load_object.cc, driver/destruct.cc) ====

// The loaded object of that name, loading it when needed; null when there is
// none. Adds no reference.
object_t *find_object(const char *str);
// The loaded object of that name, never loading; null when there is none.
object_t *find_object2(const char *str);
// 1 when ob is not hidden, the current object is hidden itself, or
// valid_hide allows the current object.
int object_visible(object_t *ob);

// ==== The master object (driver/master.cc) ====

extern object_t *master_ob;

// The master applies, called by index.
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
    // Consent to trace a connection's evaluations (trace, traceprefix) and
    // to print another object's variables (debug_info).
    APPLY_VALID_TRACE,
    APPLY_VALID_DEBUG_INFO,
    NUM_MASTER_APPLIES
};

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

// ==== The simul_efun object (driver/master.cc) ====

extern object_t *simul_efun_ob;

// A function found by name: its defining record and its runtime index.
struct function_lookup_info_t {
    function_t *func; // null when the object does not define the function
    int index;
};

// By simul index: the function (null once it left the simul_efun object).
extern function_lookup_info_t *simuls;
extern int num_simul_efun;

// ==== The command giver and text (driver/command_giver.cc) ====

extern object_t *command_giver;
// Saved command givers (driver/command_giver.h): index of the most recent.
extern int cgsp;
// Releases the current command giver and takes back the last saved one.
void restore_command_giver();
// The text of a value for write, sent to the command giver.
void print_svalue(svalue_t *arg);

// ==== Heart beats (driver/backend.cc) ====

extern object_t *current_heart_beat;

// ==== Compile errors (driver/smart_log.cc) ====

// Reports a compile error or warning (warning: 1) at line of file.
void smart_log(const char *file, int line, const char *what, int warning);

// ==== Output to a connection (the network; stand-in: net/net_unbuilt.cc) ====

void add_message(object_t *who, const char *data, int len);
// The per-connection trace settings of the command giver (0 / null when it
// has no connection).
int command_giver_trace_level();
const char *command_giver_trace_prefix();

// ==== The swap file (driver/swap.cc) ====

// Brings a swapped-out program back.
void load_ob_from_swap(object_t *ob);
// Offers a program's line-number block to the swap file (a compile's last
// step); 1 when it went out.
int swap_line_numbers(program_t *prog);
// Reads a swapped-out line-number block back (file_info stays null when the
// program has none).
void load_line_numbers(program_t *prog);
// Releases the swapped-out line numbers of a program being freed.
void remove_line_swap(program_t *prog);

// ==== Program replacement (driver/replace_program.cc) ====

// 1 when a replace_program is pending for ob.
int replace_program_pending(object_t *ob);

// ==== Regular expressions (efuns/regexp_sink.cc) ====

// For sscanf: compiles pattern as the efuns do (a bad pattern raises its
// error text) and finds its leftmost match in str, charging the evaluation
// budget. True with the bounds of the match in *start and *end.
bool regexp_first_match(const char *pattern, const char *str, const char **start,
                        const char **end);

// ==== parse_command (efuns/parse_command.cc) ====

// The handler of its instruction, which reads its operand from pc.
void f_parse_command();
