// The listening ports: opening them at start-up (probe_inherited_fd6,
// init_user_conn and ipc_remove are in driver/upcalls.h), accepting
// connections and handing each to an object through the master's connect
// apply.
#pragma once

#include "driver/upcalls.h"

// Accepts one connection on external_port[which].
void new_user_handler(int which);
