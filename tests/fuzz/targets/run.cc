// Fuzz target: the input is a Vyn source file; when it compiles, an object
// of it runs its variable initialisers, create and every function of its
// own, each with a small budget. Hostile run-time code ends in errors: no
// crash, no fatal error, and the interpreter is at rest afterwards.
#include "tests/fuzz/harness.h"

// Present under LeakSanitizer. A script can build a cycle of references
// (a = ({ 0 }); a[0] = a;), which a reference-counted driver keeps for
// ever: what the running object allocates is not reported as leaked, what
// the compile allocates still is.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace {
constexpr int BUDGET = 20000; // instructions per call
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    program_t *prog = fuzz_compile(std::string_view(reinterpret_cast<const char *>(data), size));
    if (prog) {
        if (__lsan_disable) __lsan_disable();
        object_t *ob = fuzz_make_object(prog);
        fuzz_call_all(ob, BUDGET);
        fuzz_free_object(ob);
        if (__lsan_enable) __lsan_enable();
    }
    fuzz_end_input();
    return 0;
}
