// What the driver calls in the layers above it: the network, the editor,
// the sentence parser and the translator implement it. Until one of them is
// built, its stand-in (named at each section, beside the code that will
// replace it) does what the driver needs of a world without it and says so.
// Nothing else in driver/ reaches up.
#pragma once

#include <cstdint>

#include "values/svalue.h"

// ==== Ports and connections (net/) ====

extern int max_users; // slots of the user table
// Notes whether descriptor 6 holds a listening socket handed over by the
// starting process; called first thing in main.
void probe_inherited_fd6();
// Opens the listening ports; called once before the main loop's first pass.
void init_user_conn();
// Tells the readiness wait what each descriptor is waited for.
void make_selectmasks();
// Sleeps until a descriptor is ready or timeout_ms passed (-1: no limit);
// the number of ready descriptors.
int wait_for_network(int64_t timeout_ms);
// Serves what the last wait found ready.
void process_io();
// Runs one waiting user command; 0 when there was none.
int process_user_command();
void remove_interactive(object_t *ob, int dested);
int new_set_snoop(object_t *by, object_t *victim);
int interactive_bytes(); // num_user records of interactive_t
// Shutdown: flush_message for every usable connection, then close the ports.
void flush_all_users();
void ipc_remove();

// The notify_fail message that the command-verb dispatcher keeps on a
// connection (the record's default_err_message and its flag word, where
// I_NOTIFY_FAIL_FUNC tells a function pointer from a string). Both null
// when ob has no connection.
constexpr int I_NOTIFY_FAIL_FUNC = 0x200;
union string_or_func;
struct fail_message_slot_t {
    string_or_func *message;
    int32_t *iflags;
};
fail_message_slot_t connection_fail_message(object_t *ob);

// ==== Address-server client ====

// Connects to the address server at hostname (a dotted number or a name)
// and port; nothing when hostname is null or a connection stands. Start-up
// only: the connect is complete (or has failed) when it returns.
void init_addr_server(char *hostname, int addr_server_port);
// The reset scan's retry: connects to the configured address server unless
// -N was given or none is configured, and does nothing while a connection
// stands or is being made. Never waits: the connect completes in a later
// pass of the main loop.
void retry_addr_server();

// ==== Script sockets (not built; stand-in: net/net_unbuilt.cc) ====

// Closes the sockets whose owner or callbacks name ob (destruction).
void close_referencing_sockets(object_t *ob);
void close_vyn_sockets(); // every open script socket (shutdown)

// ==== Editor (not built; stand-in: ed/ed_unbuilt.cc) ====

// Saves and ends the editor session of who (destruction).
void save_ed_buffer(object_t *who);

// ==== Sentence parser (not built; stand-in: packages/parser_unbuilt.cc) ====

// Releases an object's parser record (destruction).
void parse_free(void *pinfo);

// ==== Translator to C (not built; stand-in: translator/translator_unbuilt.cc) ====

void init_vyn_to_c();
