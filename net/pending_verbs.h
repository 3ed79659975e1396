// Stand-in until the command verbs land: the action record that a pending
// input_to/get_char handler also uses, and the few entry points of the verb
// dispatcher that the command scheduler calls. The definitions in
// net/pending_verbs.cc are weak; this header goes when the real one exists.
#pragma once

#include "interpreter/svalue.h"

union string_or_func {
    char *s;      // a shared string
    funptr_t *f;  // a function pointer, one reference
};

constexpr int SENT_PREFIX = 1;
constexpr int SENT_NO_SPACE = 2;
constexpr int SENT_FUNCTION = 4;

struct sentence_s {
    char *verb; // shared string; null in an input handler
    sentence_s *next;
    object_t *ob;
    string_or_func function;
    int flags;
};
typedef struct sentence_s sentence_t;

// A cleared record (verb, function and next null).
sentence_t *alloc_sentence();
// Releases the function and the verb, then the record.
void free_sentence(sentence_t *p);
// Runs a typed line through the command verbs with ob as command giver;
// 1 when an action took it.
int parse_command(char *str, object_t *ob);
// Drops the pending notify_fail message of an interactive object.
void clear_notify(object_t *ob);
