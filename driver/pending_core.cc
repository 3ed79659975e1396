// stand-in until the interpreter, compiler, swap file, call-outs and the network are built
// (and program replacement, verbs, script sockets, the editor and the sentence parser).
// Every definition is weak, so that the real one replaces it when it arrives.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "driver/debug_log.h"
#include "driver/errors.h"
#include "driver/pending_core.h"
#include "driver/startup.h"
#include "interpreter/frame.h"
#include "interpreter/funptr.h"

#define WEAK __attribute__((weak))

// ---- Interpreter ----
WEAK object_t *current_object;
WEAK object_t *previous_ob;
WEAK program_t *current_prog;
WEAK int caller_type;
WEAK int st_num_arg;
WEAK int call_origin;
WEAK svalue_t apply_ret_value;
WEAK program_t *find_function_by_name(object_t *, const char *, int *, int *) {
    fatal("find_function_by_name: the interpreter is not built");
}
WEAK int apply_low(const char *, object_t *, int) {
    fatal("apply_low: the interpreter is not built");
}
WEAK svalue_t *apply(const char *, object_t *, int, int) {
    fatal("apply: the interpreter is not built");
}
WEAK svalue_t *safe_apply(const char *, object_t *, int, int) {
    fatal("safe_apply: the interpreter is not built");
}
WEAK void call_direct(object_t *, int, int, int) {
    fatal("call_direct: the interpreter is not built");
}
WEAK int call___INIT(object_t *) {
    fatal("call___INIT: the interpreter is not built");
}
WEAK array_t *call_all_other(array_t *, const char *, int) {
    fatal("call_all_other: the interpreter is not built");
}
WEAK const char *function_exists(const char *, object_t *, int) {
    fatal("function_exists: the interpreter is not built");
}
WEAK int merge_arg_lists(int, array_t *, int) {
    fatal("merge_arg_lists: function pointers are not built");
}
WEAK bool trace_test(int) {
    return false; // no connection can trace yet
}
WEAK void do_trace(const char *, const char *, const char *) {}

// ---- Errors and shutdown ----
WEAK volatile sig_atomic_t Orvex_is_being_shut_down;
WEAK void shutdownOrvex(int exit_code) {
    exit(exit_code);
}
WEAK void slow_shut_down(int) {}

// ---- Compiler ----
WEAK char *inherit_file;
WEAK program_t *compile_file(int, char *) {
    debug_message("The compiler is not built.\n"); // also where errors are not reported yet
    error("The compiler is not built.\n");
}
WEAK program_t *int_load_binary(char *, vyn_object_t *) {
    return nullptr; // no saved programs yet
}

// ---- Swap file: nothing is ever swapped out yet ----
WEAK void load_ob_from_swap(object_t *) {
    fatal("load_ob_from_swap: the swap file is not built");
}
WEAK void remove_swap_file(object_t *ob) {
    ob->swap_num = -1;
}
WEAK void look_for_objects_to_swap() {}

// ---- Call-outs: none exist yet; the pass only moves the driver's clock ----
WEAK void call_out() {
    int64_t now = time(nullptr);
    if (now > current_time) current_time = now;
}
WEAK void remove_all_call_out(object_t *) {}

// ---- Program replacement: nothing is ever pending yet ----
WEAK void replace_programs() {}

// ---- Command verbs and living names: no object has any yet ----
WEAK void remove_sent(object_t *, object_t *user) {
    if (user->sent) fatal("remove_sent: command verbs are not built");
}
WEAK void free_sentences(object_t *ob) {
    if (ob->sent) fatal("free_sentences: command verbs are not built");
}
WEAK void remove_living_name(object_t *ob) {
    if (ob->living_name) fatal("remove_living_name: living names are not built");
    ob->flags &= ~O_ENABLE_COMMANDS;
}

// ---- Connections: no ports and no users yet ----
WEAK fd_set readmask, writemask;
WEAK int max_users;
WEAK void init_user_conn() {}
WEAK void make_selectmasks() {
    FD_ZERO(&readmask);
    FD_ZERO(&writemask);
}
WEAK void process_io() {}
WEAK int process_user_command() {
    return 0;
}
WEAK void remove_interactive(object_t *, int) {
    fatal("remove_interactive: connections are not built");
}
WEAK int new_set_snoop(object_t *, object_t *) {
    fatal("new_set_snoop: snooping is not built");
}
// No object has a connection: every text goes to the standard error stream.
WEAK void add_message(object_t *, const char *data, int len) {
    fputc(']', stderr);
    fwrite(data, 1, static_cast<size_t>(len), stderr);
    fflush(stderr);
}

// ---- Script sockets, editor, sentence parser ----
WEAK void close_referencing_sockets(object_t *) {
    fatal("close_referencing_sockets: script sockets are not built");
}
WEAK void save_ed_buffer(object_t *) {} // no editor session exists yet
WEAK void parse_free(void *) {
    fatal("parse_free: the sentence parser is not built");
}

// ---- System utilities ----
WEAK int random_number(int n) {
    return n > 0 ? static_cast<int>(drand48() * n) : 0;
}
