// The command-verb dispatcher: a line's first word against the command
// giver's actions, newest first, and the failure message of a refused line.
#include <cstdio>
#include <cstring>

#include "base/scope_guard.h"
#include "driver/command_giver.h"
#include "base/errors.h"
#include "values/object.h"
#include "driver/upcalls.h"
#include "driver/startup.h"
#include "driver/verbs.h"
#include "interpreter/apply.h"
#include "interpreter/frame.h"
#include "interpreter/funptr_call.h"
#include "values/funptr.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

char *last_verb;

namespace {

constexpr size_t VERB_COPY_SIZE = 100; // the first word kept for query_verb: 99 characters

void set_last_verb(char *shared) {
    if (last_verb) free_string(last_verb);
    last_verb = shared;
}

bool action_fits(const sentence_t *s, const char *line, const char *first_word) {
    if (!s->verb) return false;
    if (s->flags & (SENT_PREFIX | SENT_NO_SPACE))
        return strncmp(line, s->verb, COUNTED_STRLEN(s->verb)) == 0;
    return s->verb[0] == '\0' || s->verb == first_word;
}

// The text query_verb gives while the action runs.
char *verb_for(const sentence_t *s, const char *word_copy) {
    size_t verb_len = COUNTED_STRLEN(s->verb);
    if (s->flags & SENT_NO_SPACE)
        return make_shared_string(verb_len < strlen(word_copy) ? word_copy + verb_len : "");
    if (s->verb[0] == '\0' || (s->flags & SENT_PREFIX)) return make_shared_string(word_copy);
    return ref_string(s->verb);
}

// Pushes the action's argument: the rest of the line after the verb, or
// after the first blank, or the undefined zero.
void push_argument(const sentence_t *s, const char *line, const char *blank) {
    if (s->flags & SENT_NO_SPACE)
        copy_and_push_string(line + COUNTED_STRLEN(s->verb));
    else if (blank)
        copy_and_push_string(blank + 1);
    else
        push_undefined();
}

// Calls the action with its argument on the stack. The function is held on
// the value stack for the call, so that removing the action inside it frees
// nothing that still runs. Returns the result, or null when there was none;
// the holder stays on the stack for the caller to pop.
svalue_t *call_action(const sentence_t *s, const char *line, const char *blank) {
    if (s->flags & SENT_FUNCTION) {
        push_funp(s->function.f);
        push_argument(s, line, blank);
        return call_function_pointer(s->function.f, 1);
    }
    if (s->function.s[0] == '#') error("Illegal function name.\n");
    push_shared_string(s->function.s);
    push_argument(s, line, blank);
    return apply(sp[-1].u.string, s->ob, 1, current_object ? ORIGIN_EFUN : ORIGIN_DRIVER);
}

[[noreturn]] void no_function_error(const sentence_t *s) {
    char buf[256];
    snprintf(buf, sizeof buf,
             (s->flags & SENT_FUNCTION) ? "Verb '%s' bound to uncallable function pointer.\n"
                                        : "Function for verb '%s' not found.\n",
             s->verb);
    error("%s", buf);
}

bool still_listed(const object_t *user, const sentence_t *s) {
    for (const sentence_t *p = user->sent(); p; p = p->next)
        if (p == s) return true;
    return false;
}

// Sends a string value on the top of the stack to ob and pops it.
void show_top_string(object_t *ob) {
    tell_object(ob, sp->u.string, static_cast<int>(SVALUE_STRLEN(sp)));
    pop_stack();
}

} // namespace

int user_parser(char *buff) {
    object_t *cg = command_giver;
    if (!cg) return 0;
    size_t len = strlen(buff);
    while (len > 0 && buff[len - 1] == ' ')
        buff[--len] = '\0';
    if (len == 0) return 0;

    char *blank = strchr(buff, ' ');
    size_t word_len = blank ? static_cast<size_t>(blank - buff) : len;
    char word_copy[VERB_COPY_SIZE];
    size_t keep = word_len < VERB_COPY_SIZE - 1 ? word_len : VERB_COPY_SIZE - 1;
    memcpy(word_copy, buff, keep);
    word_copy[keep] = '\0';
    if (blank) *blank = '\0';
    const char *first_word = findstring(buff); // null: no plain verb can match
    if (blank) *blank = ' ';

    int save_illegal = illegal_sentence_action;
    illegal_sentence_action = 0;

    sentence_t *no_sentences = nullptr;
    sentence_t **link = cg->aux ? &cg->aux->sent : &no_sentences;
    while (sentence_t *s = *link) {
        if (s->ob->flags & O_DESTRUCTED) {
            // Its object is gone: the action goes too.
            *link = s->next;
            free_action(s);
            continue;
        }
        if (!action_fits(s, buff, first_word)) {
            link = &s->next;
            continue;
        }
        uint64_t freed_before = sentences_freed;
        svalue_t *ret;
        {
            // last_verb is cleared when the call ends, by return or by error.
            scope_guard clear_verb([] { set_last_verb(nullptr); });
            set_last_verb(verb_for(s, word_copy));
            save_command_giver(cg);
            ret = call_action(s, buff, blank);
            restore_command_giver();
        }
        if (!ret && cg->sent() == s) no_function_error(s);
        bool accepted = ret && (ret->type != T_NUMBER || ret->u.number != 0);
        pop_stack(); // the function held for the call
        if (accepted) {
            if (illegal_sentence_action == 0) illegal_sentence_action = save_illegal;
            return 1;
        }
        if (illegal_sentence_action == 1)
            error("Illegal to call remove_action() [caller was /%s] from a verb returning zero.\n",
                  illegal_sentence_ob->name);
        if (illegal_sentence_action == 2)
            error("Illegal to move or destruct an object (/%s) defining actions from a verb "
                  "function which returns zero.\n",
                  illegal_sentence_ob->name);
        // An action can also leave the list unseen by the flags (in a nested
        // command, or under a caught error); the walk cannot go on from it.
        if (sentences_freed != freed_before && !still_listed(cg, s)) break;
        link = &s->next;
    }
    notify_no_command();
    illegal_sentence_action = save_illegal;
    return 0;
}

int parse_command(char *str, object_t *ob) {
    save_command_giver(ob);
    int rc = user_parser(str);
    restore_command_giver();
    return rc;
}

fail_message_slot_t (*fail_message_of)(object_t *ob) = connection_fail_message;

void notify_no_command() {
    object_t *cg = command_giver;
    if (!cg) return;
    fail_message_slot_t slot = fail_message_of(cg);
    if (!slot.message) return; // only a user sees why a line was refused
    if (*slot.iflags & I_NOTIFY_FAIL_FUNC) {
        funptr_t *f = slot.message->f;
        slot.message->f = nullptr;
        *slot.iflags &= ~I_NOTIFY_FAIL_FUNC;
        push_refed_funp(f); // released by the pop below, or by an error
        save_command_giver(cg);
        svalue_t *ret = call_function_pointer(f, 0);
        restore_command_giver();
        if (ret && ret->type == T_STRING && command_giver &&
            fail_message_of(command_giver).message) {
            push_svalue(ret);
            show_top_string(command_giver);
        }
        pop_stack();
        return;
    }
    if (char *msg = slot.message->s) {
        slot.message->s = nullptr;
        push_shared_string(msg);
        free_string(msg); // the stack holds it now
        show_top_string(cg);
        return;
    }
    tell_object(cg, default_fail_message, static_cast<int>(strlen(default_fail_message)));
}

void set_notify_fail_message(svalue_t *msg) {
    object_t *cg = command_giver;
    if (!cg) return;
    fail_message_slot_t slot = fail_message_of(cg);
    if (!slot.message) return;
    clear_notify(cg);
    if (msg->type == T_STRING) {
        slot.message->s = make_shared_string(msg->u.string);
    } else {
        slot.message->f = msg->u.fp;
        msg->u.fp->hdr.ref++;
        *slot.iflags |= I_NOTIFY_FAIL_FUNC;
    }
}

void clear_notify(object_t *ob) {
    fail_message_slot_t slot = fail_message_of(ob);
    if (!slot.message) return;
    if (*slot.iflags & I_NOTIFY_FAIL_FUNC) {
        free_funp(slot.message->f);
        *slot.iflags &= ~I_NOTIFY_FAIL_FUNC;
    } else if (slot.message->s) {
        free_string(slot.message->s);
    }
    slot.message->s = nullptr;
}
