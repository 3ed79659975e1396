// Sentences: the record of one command verb (an action offered to a living
// object) or of one pending input handler, recycled through a free list.
#pragma once

#include <cstdint>

#include "values/svalue.h"

constexpr int SENT_PREFIX = 1;   // the verb matches any line that begins with it
constexpr int SENT_NO_SPACE = 2; // as SENT_PREFIX; the argument starts right after the verb
constexpr int SENT_FUNCTION = 4; // `function` is a function pointer, not a name

// A function to call: a shared function name or a function pointer, each
// holding one reference; which of the two is told by a flag beside it.
union string_or_func {
    char *s;
    funptr_t *f;
};

struct sentence_s {
    char *verb; // shared string of an action's verb; null in input handlers
    sentence_s *next;
    // The object whose function is called. Actions hold a reference on it
    // (released by free_action), so that an action whose object has been
    // destructed can still be recognised and skipped; input handlers hold
    // one that their owner releases.
    object_t *ob;
    string_or_func function;
    int flags;
};
typedef struct sentence_s sentence_t;

// Records ever allocated (they never return to the allocator).
extern int tot_alloc_sentence;
// Records freed so far; a walk over an action list compares it before and
// after a call to learn whether any record may have left the list.
extern uint64_t sentences_freed;

// A record from the free list or a new one, with verb, function and next
// cleared; the caller sets ob and flags.
sentence_t *alloc_sentence();
// Releases the function (pointer or name) and the verb and puts the record on
// the free list; the reference on ob is the caller's.
void free_sentence(sentence_t *p);
// Bytes held by sentence records, for the memory report.
int sentence_bytes();
