// Entry points of subsystems that start-up calls but that are not built yet;
// each declaration moves to its subsystem's header when that is built.
#pragma once

// Saved compiled programs and programs translated to C.
void init_binaries(int argc, char **argv);
void init_vyn_to_c();
// Address-server client.
void init_addr_server(char *hostname, int addr_server_port);
