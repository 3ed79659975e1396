// Command verbs and living names (not built yet; stand-ins:
// driver/command_verbs_unbuilt.cc).
#pragma once

#include "values/object.h"

// Removes the actions that ob gave user.
void remove_sent(object_t *ob, object_t *user);
void free_sentences(object_t *ob); // every action ob offers (its sent list)
void remove_living_name(object_t *ob);
int sentence_bytes(); // tot_alloc_sentence records of sentence_t
