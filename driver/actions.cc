// Actions: adding and removing command verbs, the init calls that offer
// them when objects meet, and living status (enable_commands).
#include "driver/command_giver.h"
#include "base/errors.h"
#include "values/object.h"
#include "driver/verbs.h"
#include "interpreter/apply.h"
#include "interpreter/frame.h"
#include "values/funptr.h"
#include "values/stralloc.h"

int illegal_sentence_action;
object_t *illegal_sentence_ob;

namespace {

// The defining object may offer actions to cg when it is cg, lies in cg, lies
// beside it (two objects without an environment count as beside each other)
// or is cg's environment.
bool may_offer(object_t *ob, object_t *cg) {
    return ob == cg || ob->super == cg || ob->super == cg->super || ob == cg->super;
}

// Calls init in ob with the living `giver` as command giver, so that the
// actions ob adds go to giver.
void call_init(object_t *ob, object_t *giver) {
    save_command_giver(giver);
    apply("init", ob, 0, ORIGIN_DRIVER);
    restore_command_giver();
}

bool is_living(const object_t *ob) {
    return (ob->flags & O_ENABLE_COMMANDS) != 0;
}

} // namespace

void free_action(sentence_t *s) {
    object_t *ob = s->ob;
    free_sentence(s);
    free_object(ob, "free_action");
}

void add_action(svalue_t *str, const char *cmd, int flag) {
    if (current_object->flags & O_DESTRUCTED) return;
    object_t *ob = current_object;
    if (ob->shadowing()) {
        // A shadow adds the action for the object it shadows, and cannot
        // reach that object's static functions that way.
        while (ob->shadowing())
            ob = ob->shadowing();
        if (str->type == T_STRING && is_static(str->u.string, ob)) return;
    }
    object_t *cg = command_giver;
    if (!cg || (cg->flags & O_DESTRUCTED)) return;
    if (!may_offer(ob, cg)) return;

    sentence_t *p = alloc_sentence();
    if (str->type == T_STRING) {
        p->function.s = make_shared_string(str->u.string);
        p->flags = flag;
    } else {
        p->function.f = str->u.fp;
        str->u.fp->hdr.ref++;
        p->flags = flag | SENT_FUNCTION;
    }
    p->ob = ob;
    ob->ref++;
    p->verb = make_shared_string(cmd);
    p->next = cg->sent();
    cg->set_sent(p);
}

int remove_action(const char *act, const char *verb) {
    object_t *user = command_giver ? command_giver : current_object;
    if (!user || !user->aux) return 0;
    for (sentence_t **link = &user->aux->sent; *link; link = &(*link)->next) {
        sentence_t *s = *link;
        if (s->ob != current_object || (s->flags & SENT_FUNCTION) || !s->verb) continue;
        if (strcmp(s->function.s, act) != 0 || strcmp(s->verb, verb) != 0) continue;
        *link = s->next;
        free_action(s);
        illegal_sentence_action = 1;
        illegal_sentence_ob = current_object;
        return 1;
    }
    return 0;
}

void remove_sent(object_t *ob, object_t *user) {
    if (!is_living(user) || !user->aux) return;
    sentence_t **link = &user->aux->sent;
    while (sentence_t *s = *link) {
        if (s->ob != ob) {
            link = &s->next;
            continue;
        }
        *link = s->next;
        free_action(s);
        illegal_sentence_action = 2;
        illegal_sentence_ob = ob;
    }
}

void free_sentences(object_t *ob) {
    while (sentence_t *s = ob->sent()) {
        ob->set_sent(s->next);
        free_action(s);
    }
}

void enable_commands(int num) {
    object_t *ob = current_object;
    if (ob->flags & O_DESTRUCTED) return;
    if (num) {
        ob->flags |= O_ENABLE_COMMANDS;
        set_command_giver(ob);
        return;
    }
    if (is_living(ob)) {
        if (object_t *env = ob->super) {
            remove_sent(env, ob);
            for (object_t *o = env->contains; o; o = o->next_inv)
                remove_sent(o, ob);
        }
        for (object_t *o = ob->contains; o; o = o->next_inv)
            remove_sent(o, ob);
    }
    ob->flags &= ~O_ENABLE_COMMANDS;
    if (command_giver == ob) set_command_giver(nullptr);
}

void setup_new_commands(object_t *dest, object_t *item) {
    if (is_living(item)) {
        call_init(dest, item);
        if (item->super != dest) return;
    }
    for (object_t *ob = dest->contains, *next; ob; ob = next) {
        next = ob->next_inv;
        if (ob == item) continue;
        if (ob->flags & O_DESTRUCTED) error("An object was destructed at call of init()\n");
        if (is_living(ob)) {
            call_init(item, ob);
            if (item->super != dest) return;
        }
        if (item->flags & O_DESTRUCTED)
            error("The object to be moved was destructed at call of init()\n");
        if (ob->flags & O_DESTRUCTED) error("An object was destructed at call of init()\n");
        if (is_living(item)) {
            call_init(ob, item);
            if (item->super != dest) return;
        }
    }
    if (dest->flags & O_DESTRUCTED)
        error("The destination to move to was destructed at call of init()\n");
    if (item->flags & O_DESTRUCTED)
        error("The object to be moved was destructed at call of init()\n");
    if (is_living(dest)) call_init(item, dest);
}
