// Stand-in until the command verbs land (weak; the real definitions replace
// them). The record helpers and clear_notify do their whole job; the
// dispatcher does not exist yet and says so.
#include "net/pending_verbs.h"

#include "driver/errors.h"
#include "driver/object.h"
#include "driver/xalloc.h"
#include "interpreter/funptr.h"
#include "interpreter/stralloc.h"
#include "net/interactive.h"

#define WEAK __attribute__((weak))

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

WEAK int parse_command(char *, object_t *) {
    error("Command verbs are not built yet.\n");
}

WEAK void clear_notify(object_t *ob) {
    interactive_t *ip = ob ? ob->interactive : nullptr;
    if (!ip) return;
    if (ip->iflags & I_NOTIFY_FAIL_FUNC) {
        if (ip->default_err_message.f) free_funp(ip->default_err_message.f);
        ip->iflags &= ~I_NOTIFY_FAIL_FUNC;
    } else if (ip->default_err_message.s) {
        free_string(ip->default_err_message.s);
    }
    ip->default_err_message.s = nullptr;
}
