// stand-in until saved programs, the swap file and call-outs are built (and
// program replacement, verbs, script sockets, the editor and the sentence parser).
// Every definition is weak, so that the real one replaces it when it arrives.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "driver/errors.h"
#include "driver/pending_core.h"
#include "driver/startup.h"

#define WEAK __attribute__((weak))

// ---- Saved compiled programs ----
WEAK program_t *int_load_binary(char *, vyn_object_t *) {
    return nullptr; // no saved programs yet
}

// ---- Swap file: nothing is ever swapped out yet ----
WEAK void remove_swap_file(object_t *ob) {
    ob->swap_num = -1;
}
WEAK void look_for_objects_to_swap() {}
WEAK int swap(object_t *) {
    return 0;
}

// ---- Call-outs: none exist yet; the pass only moves the driver's clock ----
WEAK void call_out() {
    int64_t now = time(nullptr);
    if (now > current_time) current_time = now;
}
WEAK void remove_all_call_out(object_t *) {}
WEAK int print_call_out_usage(outbuffer_t *, int) {
    return 0;
}

// ---- Program replacement: nothing is ever pending yet ----
WEAK void replace_programs() {}

// ---- Command verbs and living names: no object has any yet ----
WEAK void remove_sent(object_t *, object_t *user) {
    if (user->sent) fatal("remove_sent: command verbs are not built");
}
WEAK void free_sentences(object_t *ob) {
    if (ob->sent) fatal("free_sentences: command verbs are not built");
}
WEAK int sentence_bytes() {
    return 0; // no actions exist yet
}
WEAK void remove_living_name(object_t *ob) {
    if (ob->living_name) fatal("remove_living_name: living names are not built");
    ob->flags &= ~O_ENABLE_COMMANDS;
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
