// The compile driver: compile_file with its prolog and epilog, the work
// areas, error and warning reports, and the file records of a compile.
#include "compiler/compile.h"

#include <cstring>

#include "base/scope_guard.h"
#include "compiler/binaries.h"
#include "compiler/emitter.h"
#include "compiler/grammar_state.h"
#include "compiler/ident_table.h"
#include "compiler/lex.h"
#include "compiler/parse_tree.h"
#include "compiler/preprocessor.h"
#include "compiler/program_assembly.h"
#include "compiler/scratchpad.h"
#include "compiler/symbols.h"
#include "base/errors.h"
#include "values/object.h"
#include "base/xalloc.h"
#include "interpreter/error_context.h"
#include "interpreter/upcalls.h"
#include "values/stralloc.h"

// Takes one open source file to a finished program. compile_file resets the globals and opens the
// input through prolog, lets yyparse fill the work areas and comp_trees, and has epilog generate
// code and assemble the program. The state is global, which is why compile_in_progress keeps a
// second compile out. A failed compile, whether its errors were counted by yyerror or thrown, goes
// through abandon_compile, which drops the strings held in the areas before the areas themselves.
mem_block_t mem_block[NUMAREAS];
int num_parse_error = 0;
char *inherit_file = nullptr;
int *func_index_map = nullptr;
int *comp_def_index_map = nullptr;
uint16_t *prog_flags = nullptr;
int comp_last_inherited = 0;

namespace {

// Set while a compile runs: compiles do not nest.
bool compile_in_progress = false;
// The work areas exist (between prolog and the end of epilog).
bool areas_allocated = false;

} // namespace

// ==== Work areas ====

char *allocate_in_mem_block(int area, int size) {
    // Reserves size bytes at the end of an area and returns their start. Growing may move the
    // block, so pointers into the area taken earlier must be fetched again after a call. With 4090
    // bytes used of 4096, a request for 10 needs 4100, doubles the capacity to 8192 and returns
    // offset 4090.
    mem_block_t &mb = mem_block[area];
    // Summed in 64 bits so the limit test sees the true size; below that limit the doubled
    // capacity still fits the 32-bit max_size.
    uint64_t need = uint64_t(mb.current_size) + uint32_t(size);
    if (need > 0x7fffffff) fatal("Compiler work area %d passes 2 GB.\n", area);
    if (need > mb.max_size) {
        uint64_t cap = mb.max_size ? mb.max_size : AREA_START_SIZE;
        while (cap < need)
            cap *= 2;
        mb.block = static_cast<char *>(xrealloc(mb.block, cap));
        mb.max_size = static_cast<uint32_t>(cap);
    }
    char *p = mb.block + mb.current_size;
    mb.current_size = static_cast<uint32_t>(need);
    return p;
}

namespace {

void allocate_areas() {
    for (mem_block_t &mb : mem_block) {
        mb.block = static_cast<char *>(xalloc(AREA_START_SIZE));
        mb.current_size = 0;
        mb.max_size = AREA_START_SIZE;
    }
    areas_allocated = true;
}

// Frees the blocks only. Counted strings whose pointers lie in the areas must be released or
// handed on beforehand.
void free_areas() {
    for (mem_block_t &mb : mem_block) {
        xfree(mb.block);
        mb = {};
    }
    areas_allocated = false;
}

void free_maps() {
    xfree(func_index_map);
    xfree(comp_def_index_map);
    xfree(prog_flags);
    func_index_map = nullptr;
    comp_def_index_map = nullptr;
    prog_flags = nullptr;
    comp_last_inherited = 0;
}

// What every end of a compile releases besides the work areas.
void release_compile_state() {
    free_maps();
    trim_tree_blocks(KEPT_NODE_BLOCKS);
    forget_folded_strings();
    i_uninitialize_parser();
    clean_up_locals();
    scratch_destroy();
    free_unused_identifiers();
    comp_trees[0] = comp_trees[1] = nullptr;
}

// A compile that yields no program.
program_t *fail_compile() {
    abandon_compile();
    return nullptr;
}

} // namespace

// ==== Errors and warnings ====

void yyerror(const char *msg) {
    // The count stops at the limit: six errors are logged, and the seventh call only sets
    // lex_fatal. A nonzero count is what later makes epilog give no program.
    if (num_parse_error >= MAX_REPORTED_ERRORS) {
        lex_fatal = 1;
        return;
    }
    num_parse_error++;
    smart_log(current_file ? current_file : "", current_line, msg, 0);
}

void yywarn(const char *msg) {
    // Warnings leave num_parse_error alone, so they never cost the compile its program.
    if (!(pragmas & PRAGMA_WARNINGS)) return;
    smart_log(current_file ? current_file : "", current_line, msg, 1);
}

// ==== File records ====

char *the_file_name(const char *name) {
    size_t len = strlen(name);
    if (len <= 2) {
        char *s = int_new_string(len);
        memcpy(s, name, len + 1);
        return s;
    }
    // For "a/b.c", 5 characters long, a string of 4 is made: the slash, then the first 3
    // characters, giving "/a/b". The last two characters are dropped without being looked at.
    char *s = int_new_string(len - 1);
    s[0] = '/';
    memcpy(s + 1, name, len - 2);
    s[len - 1] = '\0';
    return s;
}

int add_program_file(char *name, int top) {
    if (!top) {
        size_t n = strlen(name) + 1;
        // The terminating 0 is copied too, as it separates the names when a saved program's
        // include list is read back.
        memcpy(allocate_in_mem_block(AREA_INCLUDES, static_cast<int>(n)), name, n);
    }
    // File ids are one more than the index of the program string, so a lookup subtracts 1.
    return store_prog_string(name) + 1;
}

// A stretch longer than a pair's 16-bit count becomes several pairs of the
// same file; the line lookup adds them up to the same lines.
void save_file_info(int file_id, int lines) {
    if (file_id > 0xffff) {
        yyerror("Program too large");
        return;
    }
    // A stretch of 70000 lines is stored as 65535 and 4465 under the same id. The test comes last,
    // so a stretch of 0 lines still records one pair.
    do {
        int part = lines > 0xffff ? 0xffff : lines;
        uint16_t pair[2] = {static_cast<uint16_t>(part), static_cast<uint16_t>(file_id)};
        memcpy(allocate_in_mem_block(AREA_FILE_INFO, sizeof pair), pair, sizeof pair);
        lines -= part;
    } while (lines > 0);
}

// ==== The compile ====

void abandon_compile() {
    // current_file goes last and is set to null, which the error reports allow for.
    remove_overload_warnings(nullptr);
    clean_parser();
    end_new_file();
    if (current_file) free_string(current_file);
    current_file = nullptr;
}

void begin_compile(char *name) {
    num_parse_error = 0;
    global_modifiers = 0;
    var_defined = 0;
    exact_types = 0;
    context = 0;
    num_refs = 0;
    current_type = 0;
    if (inherit_file) free_string(inherit_file);
    inherit_file = nullptr;

    allocate_areas();
    comp_trees[0] = comp_trees[1] = nullptr;
    func_index_map = nullptr;
    comp_def_index_map = nullptr;
    prog_flags = nullptr;
    comp_last_inherited = 0;
    reset_prog_strings();

    i_initialize_parser();

    current_file = make_shared_string(name);
    // The strings were just reset, so the compiled file's own name becomes the first program
    // string.
    current_file_id = add_program_file(name, 1);

    if (simul_efun_ob) {
        // A swapped-out object has to be brought back before its program can be copied from.
        if (simul_efun_ob->flags & O_SWAPPED) load_ob_from_swap(simul_efun_ob);
        copy_structures(simul_efun_ob->prog);
    }
}

void prolog(int fd, char *name) {
    begin_compile(name);
    start_new_file(fd);
}

void clean_parser() {
    // An error can arrive before the areas exist or after epilog has freed them; then there are no
    // area strings to release, only the rest of the state.
    if (!areas_allocated) {
        release_compile_state();
        return;
    }
    // The names in the functions, strings and variables areas are counted references, so they are
    // released while the areas still exist. Empty entries are skipped.
    function_t *funcs = area_items<function_t>(AREA_FUNCTIONS);
    for (uint32_t i = 0, n = area_count<function_t>(AREA_FUNCTIONS); i < n; i++)
        if (funcs[i].name) free_string(funcs[i].name);
    free_function_def_chains();
    char **strings = area_items<char *>(AREA_STRINGS);
    for (uint32_t i = 0, n = area_count<char *>(AREA_STRINGS); i < n; i++)
        if (strings[i]) free_string(strings[i]);
    char **vars = area_items<char *>(AREA_VAR_NAMES);
    for (uint32_t i = 0, n = area_count<char *>(AREA_VAR_NAMES); i < n; i++)
        if (vars[i]) free_string(vars[i]);
    free_areas();
    release_compile_state();
}

program_t *epilog() {
    // A set inherit_file ends the compile without a program even when no error was counted: the
    // parse stopped at an inherit that must be loaded first.
    if (num_parse_error > 0 || inherit_file) return fail_compile();

    if (pragmas & PRAGMA_WARNINGS) show_overload_warnings();
    remove_overload_warnings(nullptr);

    // The second tree becomes the body of a function of its own, closed with a return. It is
    // defined before the index space is built so that it gets a place there like the other
    // functions. If no function could be defined, the tree is dropped.
    if (comp_trees[1]) {
        parse_node_t *body = make_seq(comp_trees[1], make_return(nullptr));
        int saved_exact = exact_types;
        exact_types = 0;
        int index = define_new_function(const_cast<char *>("#global_init#"), 0, 0,
                                        DECL_HIDDEN | FUNC_STRICT_TYPES, TYPE_VOID);
        exact_types = saved_exact;
        parse_node_t *fn = new_node_no_line();
        fn->kind = NODE_FUNCTION;
        fn->v.number = index;
        fn->l.number = 0;
        fn->r.expr = body;
        comp_trees[1] = index >= 0 ? fn : nullptr;
    }

    if (!build_function_index_space() || num_parse_error > 0) return fail_compile();

    generate(comp_trees[0]);
    generate(comp_trees[1]);
    comp_trees[0] = comp_trees[1] = nullptr;
    i_generate_final_program(0);
    i_generate_final_program(1);

    // Code generation reports its own errors (branches and operands that do
    // not fit their fields): then there is no program either.
    if (num_parse_error > 0) return fail_compile();

    program_t *prog = assemble_program();
    if (!prog) return fail_compile();
    // Saving reads the include list and switch offsets straight from the work areas, so it has to
    // happen before free_areas.
    if (pragmas & PRAGMA_SAVE_BINARY)
        save_binary(prog, mem_block[AREA_INCLUDES], mem_block[AREA_SWITCH_PATCHES]);
    swap_line_numbers(prog);

    // Unlike clean_parser, this path does not free the strings in the areas, because the finished
    // program goes on using them.
    free_function_def_chains();
    free_areas();
    release_compile_state();
    end_new_file();
    current_file = nullptr; // the program's name holds its reference now
    return prog;
}

program_t *compile_file(int fd, char *name) {
    // Tested before the flag and its guard are set, so a refused nested call does not clear the
    // flag of the compile still running.
    if (compile_in_progress) error("Object cannot be loaded during compilation.\n");
    compile_in_progress = true;
    // Clears the flag on a normal return, a null result and a throw alike; without it, one error
    // would block later compiles.
    scope_guard done([] { compile_in_progress = false; });
    try {
        prolog(fd, name);
        yyparse();
        return epilog();
    } catch (const error_unwind &) {
        // An error left the compile early: release what it holds, once.
        discard_partial_program();
        fail_compile();
        // The error is passed on once the compile's state is released, so the caller still sees it
        // instead of a null program.
        throw;
    }
}
