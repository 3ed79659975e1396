// The harness of the fuzz targets whose inputs are Vyn sources: the driver's
// start-up tables built once in the process, a scratch mudlib as the working
// directory, and what a target needs to compile and run one input and to
// check that the interpreter is at rest afterwards. Efuns that reach outside
// one input (files, other objects, timers, the process) are refused.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/config.h"
#include "base/errors.h"
#include "base/xalloc.h"
#include "compiler/compile.h"
#include "compiler/efun_table.h"
#include "compiler/ident_table.h"
#include "compiler/preprocessor.h"
#include "compiler/program.h"
#include "compiler/symbols.h"
#include "driver/error_report.h"
#include "driver/object_table.h"
#include "interpreter/apply.h"
#include "interpreter/bytecode.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/lvalue.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/object.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

// The replay runner sets this to where its own reports go when it sends the
// driver's messages elsewhere (--quiet); absent under libFuzzer.
extern "C" int orvex_fuzz_report_fd __attribute__((weak));

namespace vyn_fuzz {

// Inputs that inherit "base" or include "inc.h" find these.
inline constexpr const char *BASE_SOURCE = R"(// inherited by fuzz inputs
#define BASE_LIMIT 10
class pair { mixed left; mixed right; }
int counter;
mixed *items = ({ 1, "two", ([ 3: 4 ]) });
int bump() { return ++counter; }
varargs mixed pick(int i, mixed dflt) { return i < sizeof(items) ? items[i] : dflt; }
static string secret() { return "s"; }
class pair make_pair(mixed a, mixed b) { return new(class pair, left: a, right: b); }
)";
inline constexpr const char *INCLUDE_SOURCE = R"(// included by fuzz inputs
#define TWICE(x) ((x) + (x))
#define NAME "inc"
)";

// An input must leave nothing behind for the next and must not end the
// process: these efuns raise an error instead.
inline constexpr const char *REFUSED_EFUNS[] = {
    "shutdown",        "destruct",       "load_object", "clone_object",  "new",
    "reload_object",   "set_heart_beat", "call_other",  "call_out",      "remove_call_out",
    "input_to",        "get_char",       "exec",        "snoop",         "shadow",
    "replace_program", "set_eval_limit", "rm",          "rmdir",         "mkdir",
    "rename",          "cp",             "link",        "write_file",    "write_bytes",
    "write_buffer",    "save_object",    "ed",          "set_hide",      "enable_commands",
    "add_action",      "move_object",    "set_privs",   "socket_create", "dumpallobj",
};

inline std::array<efun_function_t, NUM_EFUNS> efuns;
inline std::string scratch_dir;
inline bool booted = false;

inline void refused_efun() {
    error("This efun is off while fuzzing.\n");
}

inline int report_fd() {
    return &orvex_fuzz_report_fd ? orvex_fuzz_report_fd : 2;
}

[[noreturn, gnu::noinline]] inline void invariant_broken(const char *what) {
    dprintf(report_fd(), "vyn fuzz harness: after the input, %s\n", what);
    abort();
}

inline void write_text(const char *path, std::string_view text) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        perror(path);
        abort();
    }
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n <= 0) {
            perror(path);
            abort();
        }
        text.remove_prefix(size_t(n));
    }
    close(fd);
}

// A process that ends normally leaves no scratch mudlib behind; one that
// aborts keeps it, with the input it ran last (fuzz.c).
inline void remove_scratch_mudlib() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_dir, ignored);
}

// Every input is written to a file and compiled from there: in memory when
// the machine has a tmpfs, since rewriting a file on disk costs milliseconds.
inline void start_scratch_mudlib() {
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    pattern += "/orvex-vyn-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
        perror("fuzz scratch directory");
        abort();
    }
    scratch_dir = pattern;
    atexit(remove_scratch_mudlib);
    write_text("base.c", BASE_SOURCE);
    write_text("inc.h", INCLUDE_SOURCE);
}

inline void start_tables() {
    config_init();
    config_int[CFG_HASH_TABLE_SIZE - BASE_CONFIG_INT] = 1024;
    config_int[CFG_OBJECT_TABLE_SIZE - BASE_CONFIG_INT] = 1024;
    config_int[CFG_MAX_MAPPING_SIZE - BASE_CONFIG_INT] = 15000;
    max_array_size = 15000;
    max_buffer_size = 400000;
    max_string_length = 200000;
    init_strings();
    init_constant_values();
    init_instrs();
    init_identifiers();
    init_locals();
    reset_machine(1);
    // The predefined macros (MUD_NAME among them) from a name of our own.
    static const char name[] = "Fuzz";
    config_str[CFG_NAME] = static_cast<char *>(xalloc(sizeof name));
    memcpy(config_str[CFG_NAME], name, sizeof name);
    add_predefines();
    static char dirs[] = "/include";
    set_inc_list(dirs);
    init_otable();
    current_error_context = nullptr;
    std::copy(efun_table.begin(), efun_table.end(), efuns.begin());
    for (const char *refused : REFUSED_EFUNS)
        for (int op = EFUN_BASE; op <= EFUN_MAX; op++)
            if (const char *n = query_instr_name(op); n && strcmp(n, refused) == 0)
                efuns[size_t(op - EFUN_BASE)] = refused_efun;
    efun_dispatch = efuns.data();
}

inline program_t *compile_named(const char *file) {
    int fd = open(file, O_RDONLY);
    if (fd < 0) abort();
    std::string name = file;
    program_t *prog = compile_file(fd, name.data());
    close(fd);
    if (inherit_file) {
        free_string(inherit_file);
        inherit_file = nullptr;
    }
    return prog;
}

// "base" stays loaded for the life of the process.
inline void load_base() {
    program_t *prog = compile_named("base.c");
    if (!prog) {
        dprintf(report_fd(), "vyn fuzz harness: base.c does not compile\n");
        abort();
    }
    object_t *base = get_empty_object(static_cast<int>(prog->num_variables_total), "base");
    base->prog = prog;
    eval_cost = max_cost = 20000;
    if (run_in_own_context([base] { call___INIT(base); }) <= 0) abort();
    enter_object_hash(base);
}

// Builds everything once; every helper below calls it.
inline void boot() {
    if (booted) return;
    booted = true;
    start_scratch_mudlib();
    start_tables();
    load_base();
}

// Compiles text as the file fuzz.c: the program with one reference, or null
// (compile errors, or an inherit of something that is not loaded).
inline program_t *compile(std::string_view text) {
    boot();
    write_text("fuzz.c", text);
    return compile_named("fuzz.c");
}

// An object record of prog (not in the object table) with its variable
// initialisers run; it takes the caller's reference to prog.
inline object_t *make_object(program_t *prog) {
    boot();
    object_t *ob = get_empty_object(static_cast<int>(prog->num_variables_total), "fuzz");
    ob->prog = prog;
    eval_cost = max_cost = 20000;
    run_in_own_context([ob] { call___INIT(ob); });
    return ob;
}

// Calls fun in ob with the num_arg values on the stack under an error
// context, with a budget of its own; false when it failed or is missing.
inline bool call(object_t *ob, const char *fun, int num_arg, int budget) {
    max_cost = eval_cost = budget;
    return safe_apply(fun, ob, num_arg, ORIGIN_DRIVER) != nullptr;
}

// create, then every function of ob's own program with no arguments and
// again with two (a number, a string).
inline void call_all(object_t *ob, int budget) {
    call(ob, "create", 0, budget);
    program_t *prog = ob->prog;
    for (uint32_t i = 0; i < prog->num_functions_defined; i++) {
        const char *name = prog->function_table[i].name;
        if (!name || name[0] == '#') continue; // the variable initialiser
        call(ob, name, 0, budget);
        push_number(-1);
        copy_and_push_string("fuzz");
        call(ob, name, 2, budget);
    }
}

// Releases the record, its variables and its program.
inline void free_object(object_t *ob) {
    free_svalue(&apply_ret_value, "fuzz");
    apply_ret_value = const0;
    clear_apply_cache();
    for (uint32_t i = 0; i < ob->prog->num_variables_total; i++) {
        free_svalue(&ob->variables[i], "fuzz");
        ob->variables[i] = const0;
    }
    free_prog(ob->prog, 1);
    ob->prog = nullptr;
    ob->flags |= O_DESTRUCTED;
    ::free_object(ob, "fuzz");
}

// The end of one input: the interpreter is at rest, or the process aborts
// naming what is wrong.
inline void end_input() {
    if (sp != start_of_stack - 1) invariant_broken("values are left on the value stack");
    if (csp != control_stack - 1) invariant_broken("frames are left on the control stack");
    if (current_error_context) invariant_broken("an error context is still open");
    if (global_ref_list) invariant_broken("a reference record is still alive");
    if (num_varargs) invariant_broken("a spread count is left");
    if (stack_in_use_as_temporary) invariant_broken("loop states are still counted");
    if (num_error || num_mudlib_error) invariant_broken("an error report did not end");
}

} // namespace vyn_fuzz
