// Stand-ins until command verbs and living names are built: add_action and
// set_living_name raise "not built yet", so no object ever has an action or
// a living name, and finding one means an object record was corrupted.
// Weak: the real definitions replace them.
#include "base/errors.h"
#include "driver/command_verbs.h"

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
