// Text delivery: who receives the text of each sending function. Every text
// goes to the receiving object's catch_tell apply (message uses
// receive_message); objects without one that are gone get it on the
// driver's standard error stream.
#pragma once

#include <vector>

#include "interpreter/upcalls.h"
#include "values/svalue.h"

// Texts are limited to LARGEST_PRINTABLE_STRING characters.
// Delivers str to ob (catch_tell); a missing or destructed ob sends the len
// bytes to the driver's standard error stream after "]".
void tell_object(object_t *ob, const char *str, int len);
// Calls catch_tell in ob with a copy of str; a missing function is no error.
void tell_npc(object_t *ob, const char *str);
// The objects a shout reaches: each with O_ENABLE_COMMANDS that has an
// environment and is not the command giver, with a reference for the
// caller. They are all taken before any is told: a catch_tell may destruct
// objects and change obj_list.
std::vector<object_t *> shout_listeners();
// Every one of shout_listeners gets str through tell_object.
void shout_string(const char *str);
// Back end of write: the value's text to the command giver (or to the
// current object when it is a shadow and there is no command giver).
void do_write(svalue_t *arg);
// print_svalue, the text of a value for write, is declared in
// interpreter/upcalls.h.

// A listener takes commands or has a connection.
bool is_listener(const object_t *ob);
// say: the string v to the listeners around the speaker (the command giver,
// or the current object), leaving out the objects of avoid (may be null).
void say(svalue_t *v, array_t *avoid);
// tell_room: the text of v (string, number, float or object) to every
// listener in room except those in avoid (may be null).
void tell_room(object_t *room, svalue_t *v, array_t *avoid);
// message: receive_message(class, msg) in every listener of scope (objects,
// or names of objects to find) that is not in exclude; with recurse, a
// target that is not a listener passes it to the objects directly inside.
void do_message(svalue_t *msg_class, svalue_t *msg, array_t *scope, array_t *exclude, int recurse);
