// Fuzz target: the input is a Vyn source file, compiled and thrown away.
// However broken the source, the preprocessor, the lexer, the grammar, the
// optimizer and the code generator end in compile errors: no crash, no
// fatal error, no leak.
#include "compiler/program.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    program_t *prog = fuzz_compile(std::string_view(reinterpret_cast<const char *>(data), size));
    if (prog) free_prog(prog, 1);
    fuzz_end_input();
    return 0;
}
