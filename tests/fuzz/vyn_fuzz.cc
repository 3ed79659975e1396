// Fuzz target for Vyn sources: the input is a source file. It is compiled;
// when it compiles, an object of it runs its variable initialisers, create
// and every function of its own, each on a small budget. Broken sources end
// in compile errors and hostile code in run-time errors: never a crash, a
// fatal error or a leak, and the interpreter is at rest after every input.
// smoke: 10000 mutated inputs
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/vyn_harness.h"

// Present under LeakSanitizer. A script can build a cycle of references
// (a = ({ 0 }); a[0] = a;), which a reference-counted driver keeps for ever:
// what the running object allocates is not reported as leaked, what the
// compile allocates still is.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace {
constexpr int BUDGET = 20000; // instructions per call
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    program_t *prog = vyn_fuzz::compile(std::string_view(reinterpret_cast<const char *>(data), size));
    if (prog) {
        if (__lsan_disable) __lsan_disable();
        object_t *ob = vyn_fuzz::make_object(prog);
        vyn_fuzz::call_all(ob, BUDGET);
        vyn_fuzz::free_object(ob);
        if (__lsan_enable) __lsan_enable();
    }
    vyn_fuzz::end_input();
    return 0;
}
