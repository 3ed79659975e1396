// Allocation and release of sentence records.
#include "driver/sentence.h"

#include "base/xalloc.h"
#include "values/funptr.h"
#include "values/stralloc.h"

// Hands out sentence records and takes them back on a last-in, first-out list, so xalloc is called
// only when that list is empty.
int tot_alloc_sentence;
uint64_t sentences_freed;

namespace {
sentence_t *sent_free; // released records, linked through next
} // namespace

sentence_t *alloc_sentence() {
    sentence_t *p = sent_free;
    if (p) {
        sent_free = p->next;
    } else {
        p = static_cast<sentence_t *>(xalloc(sizeof(sentence_t)));
        tot_alloc_sentence++;
    }
    p->verb = nullptr;
    p->function.s = nullptr;
    p->next = nullptr;
    return p;
}

// The SENT_FUNCTION flag must still match what the union holds, as it alone decides whether the
// reference is dropped as a funptr or as a shared string.
void free_sentence(sentence_t *p) {
    if (p->flags & SENT_FUNCTION) {
        if (p->function.f) free_funp(p->function.f);
    } else if (p->function.s) {
        free_string(p->function.s);
    }
    p->function.s = nullptr;
    if (p->verb) free_string(p->verb);
    p->verb = nullptr;
    p->ob = nullptr;
    p->next = sent_free;
    sent_free = p;
    sentences_freed++;
}

int sentence_bytes() {
    return tot_alloc_sentence * static_cast<int>(sizeof(sentence_t));
}
