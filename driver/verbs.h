// Command verbs: the actions that objects offer to living objects
// (add_action), the init calls that offer them when objects meet, and the
// dispatcher that runs a typed line against them.
#pragma once

#include "driver/sentence.h"
#include "driver/upcalls.h"
#include "values/svalue.h"

// The verb of the action being called (query_verb), a shared string with a
// reference; null outside an action call.
extern char *last_verb;
// 1 after remove_action, 2 after remove_sent removed an action; the object
// that defined it. A refusing action that removed actions stops the walk.
extern int illegal_sentence_action;
extern object_t *illegal_sentence_ob;

// ==== Actions ====

// Adds one action for verb (flag bits 0-3) calling str (a function name or a
// function pointer) to the command giver, when the current object may offer
// it; nothing (and no error) otherwise.
void add_action(svalue_t *str, const char *cmd, int flag);
// Removes the current object's action act for verb from the command giver
// (or the current object); 1 when one was removed.
int remove_action(const char *act, const char *verb);
// Removes from the living user every action that ob defined.
void remove_sent(object_t *ob, object_t *user);
// Frees an action record together with its reference on the defining object.
void free_action(sentence_t *s);
// Releases every action in ob's list (ob is being destructed).
void free_sentences(object_t *ob);
// 1: the current object becomes living and the command giver; 0: it loses
// its living status and the actions that its surroundings gave it.
void enable_commands(int num);
// The init calls after item was put at the head of dest's inventory.
void setup_new_commands(object_t *dest, object_t *item);

// ==== Dispatch ====

// Runs the line (writable: trailing blanks are cut) against the command
// giver's actions; 1 when an action accepted it.
int user_parser(char *buff);
// Makes ob the command giver around user_parser(str).
int parse_command(char *str, object_t *ob);
// Shows the failure message of a refused line to an interactive command
// giver: the notify_fail message, or the default fail message.
void notify_no_command();
// Sets the failure message of the current command (a string or a function
// pointer) on the command giver's connection.
void set_notify_fail_message(svalue_t *msg);
// Drops the pending notify_fail message of ob's connection.
void clear_notify(object_t *ob);
// Where the notify_fail message of an object's connection is kept: the
// network's connection_fail_message (tests put a function of their own
// here, as they do with the efun table).
extern fail_message_slot_t (*fail_message_of)(object_t *ob);
