// The fuzzing harness: boots the driver's tables in this process and gives
// the targets compiling, object records, protected calls and the check that
// every input leaves the interpreter at rest.
#include "tests/fuzz/harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "compiler/compile.h"
#include "compiler/efun_table.h"
#include "compiler/ident_table.h"
#include "compiler/preprocessor.h"
#include "compiler/program.h"
#include "compiler/symbols.h"
#include "driver/config.h"
#include "driver/errors.h"
#include "driver/object.h"
#include "driver/object_table.h"
#include "driver/startup.h"
#include "interpreter/apply.h"
#include "interpreter/array.h"
#include "interpreter/buffer.h"
#include "interpreter/bytecode.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/lvalue.h"
#include "interpreter/stralloc.h"
#include "interpreter/value_stack.h"

namespace {

// Inputs that inherit "base" or include "inc.h" find these.
constexpr const char *BASE_SOURCE = R"(// inherited by fuzz inputs
#define BASE_LIMIT 10
class pair { mixed left; mixed right; }
int counter;
mixed *items = ({ 1, "two", ([ 3: 4 ]) });
int bump() { return ++counter; }
varargs mixed pick(int i, mixed dflt) { return i < sizeof(items) ? items[i] : dflt; }
static string secret() { return "s"; }
class pair make_pair(mixed a, mixed b) { return new(class pair, left: a, right: b); }
)";
constexpr const char *INCLUDE_SOURCE = R"(// included by fuzz inputs
#define TWICE(x) ((x) + (x))
#define NAME "inc"
)";

// Efuns that reach outside the values of one input (other objects, files,
// timers, the process) raise an error instead: an input must not leave
// anything behind for the next, and must not end the process.
constexpr const char *REFUSED_EFUNS[] = {
    "shutdown",    "destruct",       "load_object", "clone_object", "new",
    "reload_object", "set_heart_beat", "call_other", "call_out",    "remove_call_out",
    "input_to",    "get_char",       "exec",        "snoop",        "shadow",
    "replace_program", "set_eval_limit", "rm",      "rmdir",        "mkdir",
    "rename",      "cp",             "link",        "write_file",   "write_bytes",
    "write_buffer", "save_object",   "ed",          "set_hide",     "enable_commands",
    "add_action",  "move_object",    "set_privs",   "socket_create",
};

// A copy of the efun table, indexed by opcode minus EFUN_BASE, so that entries can be replaced
// while efun_table itself stays as it is.
std::array<efun_function_t, NUM_EFUNS> fuzz_efuns;

void refused_efun() {
    error("This efun is off while fuzzing.\n");
}

bool booted;
object_t *base_ob;

void write_text(const char *path, std::string_view text) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        perror(path);
        abort();
    }
    // write may take fewer bytes than it was given, so the loop drops what went out and goes on
    // with the rest. An empty text just leaves an empty file.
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

std::string scratch_dir;

// A process that ends normally leaves no scratch mudlib behind; one that
// aborts keeps it, with the input that it ran last.
void remove_scratch_mudlib() {
    std::error_code ignored;
    // The overload with an error code reports failure instead of throwing; an exception leaving an
    // exit handler would end in std::terminate.
    std::filesystem::remove_all(scratch_dir, ignored);
}

// Every input is written to a file and compiled from there: in memory when
// the machine has a tmpfs (/dev/shm), since rewriting a file on a disk file
// system costs milliseconds.
void start_scratch_mudlib() {
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvex-fuzz-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern holds the real name afterwards. The chdir is
    // what makes relative names such as fuzz.c and base.c land in the scratch directory.
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
        perror("fuzz scratch directory");
        abort();
    }
    scratch_dir = pattern;
    atexit(remove_scratch_mudlib);
    write_text("base.c", BASE_SOURCE);
    write_text("inc.h", INCLUDE_SOURCE);
}

void start_tables() {
    max_array_size = 15000;
    max_buffer_size = 400000;
    max_string_length = 200000;
    // The integer settings have an array of their own that starts at BASE_CONFIG_INT, hence the
    // subtraction.
    config_int[CFG_MAX_MAPPING_SIZE - BASE_CONFIG_INT] = 15000;
    config_int[CFG_OBJECT_TABLE_SIZE - BASE_CONFIG_INT] = 1024;
    config_str[CFG_GLOBAL_INCLUDE_FILE] = nullptr;
    // The slot keeps only the pointer, so the characters must outlive this function.
    static char name[] = "Fuzz";
    config_str[CFG_NAME] = name;
    init_strings();
    init_identifiers();
    add_predefines();
    static char dirs[] = "/include";
    set_inc_list(dirs);
    init_instrs();
    init_constant_values();
    init_locals();
    reset_machine(1);
    init_otable();
    current_error_context = nullptr;
    std::copy(efun_table.begin(), efun_table.end(), fuzz_efuns.begin());
    // The opcode is found by comparing names. A name that no opcode carries changes nothing and is
    // not reported.
    for (const char *refused : REFUSED_EFUNS)
        for (int op = EFUN_BASE; op <= EFUN_MAX; op++)
            if (const char *n = query_instr_name(op); n && strcmp(n, refused) == 0)
                fuzz_efuns[size_t(op - EFUN_BASE)] = refused_efun;
    efun_dispatch = fuzz_efuns.data();
}

void load_base() {
    int fd = open("base.c", O_RDONLY);
    char file[] = "base.c";
    program_t *prog = compile_file(fd, file);
    close(fd);
    if (!prog) {
        fprintf(stderr, "fuzz harness: base.c does not compile\n");
        abort();
    }
    base_ob = get_empty_object(static_cast<int>(prog->num_variables_total), "base");
    base_ob->prog = prog;
    eval_cost = max_cost = 20000;
    // A failure here ends the process, as inputs build on this object; fuzz_make_object ignores
    // the same failure for an input.
    if (!fuzz_protected([] { call___INIT(base_ob); })) abort();
    enter_object_hash(base_ob);
}

[[noreturn, gnu::noinline]] void fuzz_invariant_broken(const char *what) {
    dprintf(fuzz_report_fd(), "fuzz harness: after the input, %s\n", what);
    abort();
}

} // namespace

namespace {
int report_fd = 2;
}

int fuzz_report_fd() {
    return report_fd;
}

void fuzz_set_report_fd(int fd) {
    report_fd = fd;
}

void fuzz_boot() {
    if (booted) return;
    booted = true;
    // The order matters: load_base opens base.c in the scratch directory and compiles it with the
    // tables set up in between.
    start_scratch_mudlib();
    start_tables();
    load_base();
}

program_t *fuzz_compile(std::string_view text) {
    fuzz_boot();
    write_text("fuzz.c", text);
    int fd = open("fuzz.c", O_RDONLY);
    if (fd < 0) abort();
    char file[] = "fuzz.c";
    program_t *prog = compile_file(fd, file);
    close(fd);
    // A compile can end with the name of a file to inherit first. Nothing loads it here, so the
    // string is freed and the pointer cleared, or it would be carried over into the next input.
    if (inherit_file) {
        free_string(inherit_file);
        inherit_file = nullptr;
    }
    return prog;
}

// prog must not be null. The object takes it over, and fuzz_free_object frees both.
object_t *fuzz_make_object(program_t *prog) {
    fuzz_boot();
    object_t *ob = get_empty_object(static_cast<int>(prog->num_variables_total));
    ob->name = make_object_name("fuzz");
    ob->prog = prog;
    eval_cost = max_cost = 20000;
    fuzz_protected([ob] { call___INIT(ob); });
    return ob;
}

bool fuzz_call(object_t *ob, const char *fun, int num_arg, int budget) {
    // Both are set anew for each call, so an expensive function does not use up the budget of the
    // next.
    max_cost = eval_cost = budget;
    return safe_apply(fun, ob, num_arg, ORIGIN_DRIVER) != nullptr;
}

void fuzz_call_all(object_t *ob, int budget) {
    // create runs first, as it may set up variables for the others; if the program defines it, the
    // loop below calls it again.
    fuzz_call(ob, "create", 0, budget);
    program_t *prog = ob->prog;
    for (uint32_t i = 0; i < prog->num_functions_defined; i++) {
        const char *name = prog->function_table[i].name;
        if (!name || name[0] == '#') continue; // the variable initialiser
        fuzz_call(ob, name, 0, budget);
        // The two values pushed here must agree with the count of 2 in the call, or the value
        // stack would not be level when fuzz_end_input looks at it.
        push_number(-1);
        copy_and_push_string("fuzz");
        fuzz_call(ob, name, 2, budget);
    }
}

void fuzz_free_object(object_t *ob) {
    free_svalue(&apply_ret_value, "fuzz");
    apply_ret_value = const0;
    // The cache is cleared before free_prog so that no remembered lookup outlives the program.
    clear_apply_cache();
    // The number of variables comes from the program, so this loop has to run before the program
    // is freed. Each slot is set to const0 so that no freed value stays reachable.
    for (uint32_t i = 0; i < ob->prog->num_variables_total; i++) {
        free_svalue(&ob->variables[i], "fuzz");
        ob->variables[i] = const0;
    }
    free_prog(ob->prog, 1);
    ob->prog = nullptr;
    ob->flags |= O_DESTRUCTED;
    free_object(ob, "fuzz");
}

// To be called once everything of the input has been freed. The first check that fails ends the
// process, so that the blame falls on this input and not on a later one.
void fuzz_end_input() {
    // sp points at the topmost value, so an empty stack has it one below the start; csp works the
    // same way.
    if (sp != start_of_stack - 1) fuzz_invariant_broken("values are left on the value stack");
    if (csp != control_stack - 1) fuzz_invariant_broken("frames are left on the control stack");
    if (current_error_context) fuzz_invariant_broken("an error context is still open");
    if (global_ref_list) fuzz_invariant_broken("a reference record is still alive");
    if (num_varargs) fuzz_invariant_broken("a spread count is left");
    if (stack_in_use_as_temporary) fuzz_invariant_broken("loop states are still counted");
    if (num_error || num_mudlib_error) fuzz_invariant_broken("an error report did not end");
}
