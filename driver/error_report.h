// Reporting run-time errors: the location line, the master's error_handler
// apply with the error mapping, and the reports that bypass it.
#pragma once

extern int num_error;        // error reports being written
extern int num_mudlib_error; // calls of the master's error_handler running

// Hands the error mapping to the master's error_handler (caught: 1 when a
// script catch will take the error).
void mudlib_error_handler(char *err, int caught);
void debug_message_with_location(const char *err);
void add_message_with_location(const char *err);
