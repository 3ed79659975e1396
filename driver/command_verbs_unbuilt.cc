// Stand-ins until command verbs and living names are built: add_action and
// set_living_name raise "not built yet", so no object ever has an action or
// a living name, and finding one means an object record was corrupted. A
// typed line that reaches the dispatcher raises "not built yet".
// Weak: the real definitions replace them.
#include "base/errors.h"
#include "base/xalloc.h"
#include "driver/command_verbs.h"
#include "driver/interactive.h"
#include "values/funptr.h"
#include "values/stralloc.h"

#define WEAK __attribute__((weak))

WEAK void remove_sent(object_t *, object_t *user) {
    if (user->sent) fatal("remove_sent: command verbs are not built");
}
WEAK void free_sentences(object_t *ob) {
    if (ob->sent) fatal("free_sentences: command verbs are not built");
}
WEAK int sentence_bytes() {
    return 0;
}
WEAK void remove_living_name(object_t *ob) {
    if (ob->living_name) fatal("remove_living_name: living names are not built");
    ob->flags &= ~O_ENABLE_COMMANDS;
}

// The records an input_to/get_char handler needs: plain allocation until the
// verbs bring their free list and count.
WEAK sentence_t *alloc_sentence() {
    auto *p = static_cast<sentence_t *>(xalloc(sizeof(sentence_t)));
    *p = sentence_t{nullptr, nullptr, nullptr, {nullptr}, 0};
    return p;
}
WEAK void free_sentence(sentence_t *p) {
    if (p->flags & SENT_FUNCTION) {
        if (p->function.f) free_funp(p->function.f);
    } else if (p->function.s) {
        free_string(p->function.s);
    }
    if (p->verb) free_string(p->verb);
    xfree(p);
}
// A typed line that process_input did not consume has nowhere to go yet.
WEAK int parse_command(char *, object_t *) {
    error("Command verbs are not built yet.\n");
}
// notify_fail is not built, so no message is ever stored to be dropped.
WEAK void clear_notify(object_t *ob) {
    interactive_t *ip = ob ? ob->interactive : nullptr;
    if (ip && ip->default_err_message.s) fatal("clear_notify: command verbs are not built");
}
