// The master object and its applies; the simul_efun object and the table of
// simul_efun functions with stable indices.
#include "driver/master.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "compiler/ident_table.h"
#include "compiler/program.h"
#include "base/config.h"
#include "base/debug_log.h"
#include "base/errors.h"
#include "driver/load_object.h"
#include "values/object.h"
#include "driver/object_table.h"
#include "interpreter/upcalls.h"
#include "driver/startup.h"
#include "base/xalloc.h"
#include "interpreter/frame.h"
#include "values/stralloc.h"
#include "values/value_stack.h"
#include "interpreter/interpret.h"
#include "interpreter/apply.h"

// Lets the driver put numbered questions to the master object and gives programs a stable table of
// simul_efun functions. set_master looks the applies up by name once and stores them in
// master_applies; apply_master_ob then calls by number, so the rows must be rebuilt whenever the
// master changes. For simul_efuns, simuls is indexed by a number that a name keeps for good, and
// simul_names finds that number. A new simul_efun object first clears the old rows, then refills
// or extends them.
object_t *master_ob;
object_t *simul_efun_ob;

// The position in this list is the apply's number, shared with master_applies, so the order must
// agree with the APPLY_ constants: a name put in the wrong place makes the driver call another
// function.
const char *const applies_table[NUM_MASTER_APPLIES] = {
    "author_file",
    "compile_object",
    "connect",
    "crash",
    "creator_file",
    "domain_file",
    "epilog",
    "error_handler",
    "get_bb_uid",
    "get_save_file_name",
    "get_root_uid",
    "log_error",
    "make_path_absolute",
    "flag",
    "object_name",
    "parser_error_message",
    "preload",
    "privs_file",
    "retrieve_ed_setup",
    "save_ed_setup",
    "slow_shutdown",
    "parse_command_users",
    "valid_asm",
    "valid_bind",
    "valid_compile_to_c",
    "valid_database",
    "valid_hide",
    "valid_link",
    "parse_command_prepos_list",
    "valid_object",
    "valid_override",
    "parse_command_all_word",
    "parse_command_prepos_list",
    "valid_read",
    "valid_save_binary",
    "valid_seteuid",
    "valid_shadow",
    "valid_socket",
    "valid_write",
    "parse_get_first_inventory",
    "parse_get_next_inventory",
    "parse_get_environment",
    "valid_exec",
    "valid_snoop",
    "valid_trace",
    "valid_debug_info",
};

function_lookup_info_t master_applies[NUM_MASTER_APPLIES];

// Indexed by simul number, unlike simul_names, which is kept in address order; a null function
// marks a name that the current object does not define.
function_lookup_info_t *simuls;
int num_simul_efun;
simul_entry *simul_names;

namespace {

// ==== Master applies ====

// The permission applies the driver asks, and what their absence means.
struct permission_apply_t {
    int apply;
    const char *without; // the policy when the master lacks the function
};
// The texts only feed the log line. The policy itself lies with the callers that judge the answer,
// so a change there needs a matching change here.
constexpr permission_apply_t permission_applies[] = {
    {APPLY_VALID_OBJECT, "allows every load"},
    {APPLY_VALID_READ, "allows every read"},
    {APPLY_VALID_WRITE, "allows every write"},
    {APPLY_VALID_BIND, "denies"},
    {APPLY_VALID_COMPILE_TO_C, "denies"},
    {APPLY_VALID_DEBUG_INFO, "denies"},
    {APPLY_VALID_EXEC, "denies"},
    {APPLY_VALID_HIDE, "denies"},
    {APPLY_VALID_LINK, "denies"},
    {APPLY_VALID_OVERRIDE, "denies"},
    {APPLY_VALID_SAVE_BINARY, "denies"},
    {APPLY_VALID_SHADOW, "denies"},
    {APPLY_VALID_SNOOP, "denies"},
    {APPLY_VALID_SOCKET, "denies"},
    {APPLY_VALID_TRACE, "denies"},
};

// A policy that a small master leaves open must never be silent: one line
// names every permission apply that it lacks.
void log_missing_permission_applies(const object_t *ob) {
    std::string missing;
    for (const permission_apply_t &p : permission_applies) {
        if (master_applies[p.apply].func) continue;
        if (!missing.empty()) missing += ", ";
        missing += applies_table[p.apply];
        missing += " (";
        missing += p.without;
        missing += ")";
    }
    if (!missing.empty())
        debug_message("Master object /%s lacks permission applies: %s.\n", ob->name,
                      missing.c_str());
}

// ==== The simul_efun table ====

// The position of name in simul_names, or where it would go.
int simul_search(const char *name, bool *found) {
    int lo = 0, hi = num_simul_efun;
    // Names are compared as pointers, so the argument must be the shared string itself, not equal
    // text elsewhere. std::less gives unrelated pointers a total order, which a plain < does not
    // promise.
    std::less<const char *> before;
    // Rows below lo have lower addresses and rows from hi on higher ones. With addresses 100, 200,
    // 300 and a search for 250, lo becomes 2, then hi becomes 2, and 2 is the place to insert.
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (simul_names[mid].name == name) {
            *found = true;
            return mid;
        }
        if (before(simul_names[mid].name, name))
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = false;
    return lo;
}

// The name's identifier takes its simul_efun meaning (once, however many
// functions of that name the program has).
void give_simul_meaning(const char *name, int index) {
    ident_hash_elem_t *ihe = find_or_add_perm_ident(name);
    // sem_value counts the meanings of the identifier, so it rises only when this one is new;
    // remove_simuls takes it back under the same test.
    if (!(ihe->token & IDENT_SIMUL_EFUN)) ihe->sem_value++;
    ihe->token = static_cast<uint16_t>((ihe->token | IDENT_SIMUL_EFUN) & ~IDENT_PERMANENT);
    ihe->dn.simul_num = static_cast<int16_t>(index);
}

// Simul indices are 16-bit in function pointers and the name table.
constexpr int MAX_SIMUL_EFUNS = 0xFFFF;

object_t *load_special_object(const char *normalised) {
    object_t *entry = lookup_object_hash(normalised);
    vyn_object_t *placeholder = nullptr;
    if (entry && (entry->flags & O_PRECOMPILED))
        placeholder = reinterpret_cast<vyn_object_t *>(entry);
    object_t *ob = int_load_object(normalised, placeholder);
    // An object destructed by its own create() counts as not loaded, so callers need only test for
    // null.
    if (ob && (ob->flags & O_DESTRUCTED)) return nullptr;
    return ob;
}

} // namespace

master_result_t apply_master_ob(int fun, int num_arg) {
    if (!master_ob) {
        // The arguments are consumed on every path, called or not, so callers never clean up the
        // stack themselves.
        pop_n_elems(num_arg);
        return {master_result_t::NO_MASTER, nullptr};
    }
    const function_lookup_info_t &row = master_applies[fun];
    if (!row.func) {
        pop_n_elems(num_arg);
        return {master_result_t::MISSING, nullptr};
    }
    if (trace_test(TRACE_APPLY)) do_trace("master apply", row.func->name, "\n");
    if (master_ob->flags & O_SWAPPED) fatal("Master object swapped!\n");
    call_direct(master_ob, row.index, ORIGIN_DRIVER, num_arg);
    // The result is moved from the stack without touching its reference count, after the previous
    // one is freed. The returned pointer therefore holds only until the next apply stores its own
    // result.
    free_svalue(&apply_ret_value, "apply_master_ob");
    apply_ret_value = *sp--;
    return {master_result_t::CALLED, &apply_ret_value};
}

master_result_t safe_apply_master_ob(int fun, int num_arg) {
    if (!master_ob) {
        pop_n_elems(num_arg);
        return {master_result_t::NO_MASTER, nullptr};
    }
    svalue_t *v = safe_apply(applies_table[fun], master_ob, num_arg, ORIGIN_DRIVER);
    // A null from safe_apply is reported as MISSING, whatever led to it.
    if (!v) return {master_result_t::MISSING, nullptr};
    return {master_result_t::CALLED, v};
}

bool master_allows(int apply, object_t *a, object_t *b) {
    // A null object still takes a stack slot, because the apply is told to expect two arguments.
    if (a)
        push_object(a);
    else
        push_number(0);
    if (b)
        push_object(b);
    else
        push_number(0);
    return permission_rule_b(apply_master_ob(apply, 2));
}

void get_master_applies(object_t *ob) {
    for (int i = 0; i < NUM_MASTER_APPLIES; i++) {
        // The first index is the place in the function table of the program that defines the
        // function, the second the number that call_direct needs. Absent functions get a null row,
        // so nothing of an earlier master survives.
        int index, runtime_index;
        program_t *prog = find_function_by_name(ob, applies_table[i], &index, &runtime_index);
        if (prog)
            master_applies[i] = {&prog->function_table[index], runtime_index};
        else
            master_applies[i] = {nullptr, 0};
    }
}

void set_master(object_t *ob) {
    get_master_applies(ob);
    master_ob = ob;
    ob->ref++;
    // Must follow get_master_applies, since it reads the rows just filled.
    log_missing_permission_applies(ob);
}

void init_master() {
    char name[OBJECT_NAME_BUFFER_SIZE];
    if (!strip_name(CONFIG_STR(CFG_MASTER_FILE), name, sizeof name))
        error("The master file name is too long (more than %zu characters).\n",
              MAX_OBJECT_NAME_LENGTH);
    object_t *ob = load_special_object(name);
    if (!ob) {
        fprintf(stderr, "The master file %s was not loaded.\n", CONFIG_STR(CFG_MASTER_FILE));
        exit(EXIT_STARTUP_ERROR);
    }
    set_master(ob);
}

// ==== The simul_efun object ====

void init_simul_efun(const char *file) {
    if (!file || !*file) {
        fprintf(stderr, "No simul_efun\n");
        return;
    }
    char name[OBJECT_NAME_BUFFER_SIZE];
    if (!strip_name(file, name, sizeof name))
        error("The simul_efun file name is too long (more than %zu characters).\n",
              MAX_OBJECT_NAME_LENGTH);
    object_t *ob = load_special_object(name);
    if (!ob) {
        fprintf(stderr, "The simul_efun file %s.c was not loaded.\n", name);
        exit(EXIT_STARTUP_ERROR);
    }
    set_simul_efun(ob);
}

void set_simul_efun(object_t *ob) {
    get_simul_efuns(ob->prog);
    simul_efun_ob = ob;
    ob->ref++;
}

void remove_simuls() {
    for (int i = 0; i < num_simul_efun; i++) {
        // Only the function goes; the name and its index stay in simul_names, so a later object
        // that defines the name again gets the same number.
        simuls[i] = {nullptr, 0};
        ident_hash_elem_t *ihe = find_or_add_perm_ident(simul_names[i].name);
        if (ihe->token & IDENT_SIMUL_EFUN) ihe->sem_value--;
        ihe->dn.simul_num = -1;
        ihe->token = static_cast<uint16_t>((ihe->token & ~IDENT_SIMUL_EFUN) | IDENT_PERMANENT);
    }
}

void get_simul_efuns(program_t *prog) {
    int n = static_cast<int>(num_runtime_functions(prog));
    // The rows of earlier simul_efun objects are kept (cleared) even when the
    // new one has no functions: compiled programs hold their indices, and a
    // name must never get another one.
    if (simuls) remove_simuls();
    // Room for the worst case, in which every function is new. With 40 known names and 25
    // functions, of which 10 are hidden and 12 already known, 65 rows are allocated, 3 are added
    // and 43 remain after the trim.
    size_t rows = static_cast<size_t>(num_simul_efun + n);
    if (rows) {
        simuls = static_cast<function_lookup_info_t *>(xrealloc(simuls, rows * sizeof *simuls));
        simul_names = static_cast<simul_entry *>(xrealloc(simul_names, rows * sizeof *simul_names));
    }
    for (int i = 0; i < n; i++) {
        int flags = prog->function_flags[i];
        if (flags & (FUNC_UNDEFINED | FUNC_PROTOTYPE | DECL_HIDDEN | DECL_PRIVATE | DECL_PROTECTED |
                     FUNC_ALIAS))
            continue;
        find_or_add_simul_efun(find_func_entry(prog, i), i);
    }
    if (num_simul_efun) {
        size_t used = static_cast<size_t>(num_simul_efun);
        simuls = static_cast<function_lookup_info_t *>(xrealloc(simuls, used * sizeof *simuls));
        simul_names = static_cast<simul_entry *>(xrealloc(simul_names, used * sizeof *simul_names));
    } else if (simuls) {
        xfree(simuls);
        xfree(simul_names);
        simuls = nullptr;
        simul_names = nullptr;
    }
}

void find_or_add_simul_efun(function_t *funp, int runtime_index) {
    bool found;
    int pos = simul_search(funp->name, &found);
    if (found) {
        // A known name keeps its index and only the function behind it changes; if a program
        // yields the name twice, the later one wins.
        int index = simul_names[pos].index;
        simuls[index] = {funp, runtime_index};
        give_simul_meaning(funp->name, index);
        return;
    }
    // Indices end at 65534. The next one, 65535, would read as -1 in the identifier's 16-bit
    // field, the value remove_simuls writes for no simul_efun.
    if (num_simul_efun >= MAX_SIMUL_EFUNS) {
        debug_message("Too many simul_efuns: %s() is not one.\n", funp->name);
        return;
    }
    // The caller must have made room for one more row, as get_simul_efuns does. Only the sorted
    // rows shift: a third name with the lowest address goes to position 0 but gets index 2.
    memmove(&simul_names[pos + 1], &simul_names[pos],
            static_cast<size_t>(num_simul_efun - pos) * sizeof *simul_names);
    int index = num_simul_efun++;
    // The table's own reference keeps the string, and so the address the rows are sorted by, alive
    // after the program that defined it is gone.
    simul_names[pos] = {ref_string(funp->name), static_cast<uint16_t>(index)};
    simuls[index] = {funp, runtime_index};
    give_simul_meaning(simul_names[pos].name, index);
}
