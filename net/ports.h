// The listening ports: opening them at start-up, accepting connections and
// handing each to an object through the master's connect apply.
#pragma once

// Remembers whether descriptor 6 is a listening socket handed over by the
// process that started the driver. Called first thing in main, before the
// driver opens any descriptor of its own.
void probe_inherited_fd6();
// Opens every configured port; exits on a failure.
void init_user_conn();
// Closes the listening sockets (shutdown).
void ipc_remove();
// Accepts one connection on external_port[which].
void new_user_handler(int which);
