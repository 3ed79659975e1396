// The fuzzing harness: the driver's tables booted once in this process, a
// scratch mudlib as the working directory, and what a target needs to
// compile and run one input. Each target is one file under targets/ whose
// LLVMFuzzerTestOneInput uses these helpers; it links with libFuzzer
// (tests/fuzz/run) or with the replay runner of standalone_main.cc (the
// fixed-seed smoke runs of ./test). See README.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "interpreter/error_context.h"
#include "interpreter/svalue.h" // object_t, program_t

// Boots the tables, the scratch mudlib and the object "base" (base.c, for
// inputs that inherit it). Called by every helper; only the first call works.
void fuzz_boot();

// Compiles text as the file fuzz.c of the scratch mudlib: the program with
// one reference, or null (compile errors, or an inherit of something that
// is not loaded). Messages go to the harness's log, not to the terminal.
program_t *fuzz_compile(std::string_view text);

// An object record for prog (not in the object table) with its variable
// initialisers run; the record takes the caller's reference to prog.
object_t *fuzz_make_object(program_t *prog);
// Calls fun in ob with the given number of arguments from the stack (they
// are used up), under an error context and with a fresh budget of `budget`
// instructions. False when it raised an error or does not exist.
bool fuzz_call(object_t *ob, const char *fun, int num_arg, int budget);
// Calls every function of ob's own program: create first, then the rest in
// table order, each with no arguments and again with two (a number, a
// string).
void fuzz_call_all(object_t *ob, int budget);
// Releases the record, its variables and its program.
void fuzz_free_object(object_t *ob);

// Runs f() under an error context of its own; false when it raised an error.
template <typename F> bool fuzz_protected(F &&f) {
    error_context_t econ;
    if (!save_context(&econ)) return false;
    bool ok = true;
    try {
        f();
    } catch (error_unwind &) {
        restore_context(&econ);
        ok = false;
    }
    pop_context(&econ);
    return ok;
}

// Ends one input: checks that the interpreter is back at rest (empty
// stacks, no live references, no spread count or loop states left, no open
// error context) and aborts the process, naming what is wrong, when not.
void fuzz_end_input();

// Where the harness reports a broken invariant: standard error, or the copy
// of it that a runner keeps after it sent the driver's messages elsewhere.
int fuzz_report_fd();
void fuzz_set_report_fd(int fd);
