// Command verbs and living names (not built yet; stand-ins:
// driver/command_verbs_unbuilt.cc).
#pragma once

#include "values/object.h"

union string_or_func {
    char *s;     // a shared string
    funptr_t *f; // a function pointer, one reference
};

constexpr int SENT_PREFIX = 1;
constexpr int SENT_NO_SPACE = 2;
constexpr int SENT_FUNCTION = 4;

// One action, or the pending input_to/get_char handler of a connection.
struct sentence_s {
    char *verb; // shared string; null in an input handler
    sentence_s *next;
    object_t *ob;
    string_or_func function;
    int flags;
};

// A cleared record (verb, function and next null).
sentence_t *alloc_sentence();
// Releases the function and the verb, and the record.
void free_sentence(sentence_t *p);
// Runs a typed line through the command verbs with ob as command giver; 1
// when an action took it.
int parse_command(char *str, object_t *ob);
// Drops the pending notify_fail message of an interactive object.
void clear_notify(object_t *ob);

// Removes the actions that ob gave user.
void remove_sent(object_t *ob, object_t *user);
void free_sentences(object_t *ob); // every action ob offers (its sent list)
void remove_living_name(object_t *ob);
int sentence_bytes(); // tot_alloc_sentence records of sentence_t
