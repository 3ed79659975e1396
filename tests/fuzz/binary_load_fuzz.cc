// Fuzz target for saved programs read back from disk: each input is the
// saved program of fuzz.c, whose source, include inc.h, inherit base and
// simul_efun file are all older than it. The two identity numbers are taken
// from the input itself, so that every input gets past them to the fields
// that matter. A program that loads must find each of its own functions by
// name, dump with its disassembly and line numbers without reading outside
// its tables, and free without leaving a string or block behind; a refused
// file must leave nothing behind either. Loaded code is not run: the checks
// prove its operands and its value stack, not the kinds of the values it
// finds there, and some of those faults (an assignment to what is not an
// lvalue) end the driver by design.
// smoke: 20000 mutated inputs
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string_view>

#include "compiler/binaries.h"
#include "compiler/program_dump.h"
#include "interpreter/apply.h"
#include "tests/fuzz/vyn_harness.h"

namespace {

FILE *sink;

void set_config(int slot, const char *text) {
    size_t n = strlen(text) + 1;
    config_str[slot] = static_cast<char *>(xalloc(n));
    memcpy(config_str[slot], text, n);
}

// Everything the saved program was built from, dated long before it.
void make_world() {
    vyn_fuzz::boot();
    set_config(CFG_SAVE_BINARIES_DIRECTORY, "/bin");
    set_config(CFG_SIMULATED_EFUN_FILE, "simul.c");
    vyn_fuzz::write_text("simul.c", "// no simul_efuns\n");
    vyn_fuzz::write_text("fuzz.c", "// the saved program stands for this source\n");
    if (mkdir("bin", 0700) != 0) abort();
    const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const char *f : {"simul.c", "fuzz.c", "base.c", "inc.h"})
        if (utimensat(AT_FDCWD, f, long_ago, 0) != 0) abort();
    sink = fopen("/dev/null", "w");
    if (!sink) abort();
}

int32_t le32(const uint8_t *p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

[[noreturn]] void broken(const char *what) {
    dprintf(vyn_fuzz::report_fd(), "binary load fuzz: %s\n", what);
    abort();
}

// What must hold of a program that passed every check of the loader.
void check_loaded(program_t *prog) {
    std::map<const char *, int> uses;
    for (uint32_t i = 0; i < prog->num_functions_defined; i++)
        uses[prog->function_table[i].name]++;
    for (uint32_t i = 0; i < prog->num_functions_defined; i++) {
        const char *name = prog->function_table[i].name;
        uint16_t flags = prog->function_flags[prog->last_inherited + i];
        if (name[0] == '#' || uses[name] > 1 || (flags & (FUNC_UNDEFINED | FUNC_PROTOTYPE)))
            continue;
        int index = -1, runtime_index = -1;
        program_t *found = ffbn_recurse(prog, name, &index, &runtime_index);
        if (found != prog || index != int(i)) broken("an own function is not found by its name");
    }
    write_program_dump(sink, prog, DUMP_DISASSEMBLY | DUMP_LINE_NUMBERS);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (make_world(), true);
    (void)ready;
    vyn_fuzz::write_text("bin/fuzz.b", std::string_view(reinterpret_cast<const char *>(data), size));
    if (size >= 12) {
        driver_id = le32(data + 4);
        config_id = le32(data + 8);
    }
    int strings = allocd_strings;
    int blocks = total_num_prog_blocks;

    char name[] = "fuzz.c";
    program_t *prog = int_load_binary(name, nullptr);
    if (inherit_file) {
        if (prog) broken("a program came back with an inherit to load first");
        free_string(inherit_file);
        inherit_file = nullptr;
    }
    if (prog) {
        check_loaded(prog);
        free_prog(prog, 1);
    }
    if (allocd_strings != strings) broken("strings are left behind");
    if (total_num_prog_blocks != blocks) broken("a program block is left behind");
    vyn_fuzz::end_input();
    return 0;
}
