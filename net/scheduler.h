// The command scheduler: one waiting command at a time, users taken in turn,
// each line delivered to exactly one consumer (the editor, a pending
// input_to/get_char handler, or process_input and the command verbs), then
// the prompt.
#pragma once

#include "driver/upcalls.h"
#include "values/svalue.h"

struct interactive_s;

// process_user_command (driver/upcalls.h) runs one waiting command; 1 when
// one ran, 0 when no user had one.
// 1 when a line escapes the editor or the pending handler ("!").
int escape_command(interactive_s *ip, const char *user_command);
// The process_input apply and then the command verbs.
void process_input(interactive_s *ip, char *user_command);
// Delivers a line to the pending handler; 1 when one took it.
int call_function_interactive(interactive_s *ip, char *str);
// The prompt: the write_prompt apply or the prompt text, then GA.
void print_prompt(interactive_s *ip);
// The command giver's prompt; str must stay valid (a constant string).
void set_prompt(const char *str);
// Seconds since ob's last command; an error without a connection.
int query_idle(object_t *ob);
