// What the rest of the driver calls of the network layer: ports and the
// service pass, connections, output, the command scheduler and snooping.
#pragma once

#include "net/connection.h"
#include "net/output.h"
#include "net/ports.h"
#include "net/scheduler.h"
#include "net/service.h"
#include "net/snoop.h"

// The trace settings of the command giver's connection (0 / null without).
int command_giver_trace_level();
const char *command_giver_trace_prefix();
