// The life of a connection after it was accepted: closing it, moving it to
// another object, and the small queries on it.
#pragma once

#include "driver/upcalls.h"
#include "values/object.h"
#include "values/svalue.h"

// remove_interactive(ob, dested) (driver/upcalls.h) closes ob's connection
// and frees its record; dested when called from destruction (no net_dead).
// Moves obfrom's connection to ob (exec); errors for bad arguments.
int replace_interactive(object_t *ob, object_t *obfrom);
// The connection's trace settings. Setting the level keeps trace_users (the
// count of connections that trace) right; the prefix is a shared string
// (null: every object), whose reference the record takes over. A record
// being freed drops both (set_trace_level 0, set_trace_prefix null).
void set_trace_level(interactive_t *ip, int level);
void set_trace_prefix(interactive_t *ip, char *prefix);
// The peer's dotted address in a static buffer, or null without a
// connection; a null ob means the command giver.
const char *query_ip_number(object_t *ob);
// The server machine's host name (at most 39 characters).
const char *query_host_name();
// The peer's host name when the address server gave one, else its dotted
// number; null without a connection (the address-server client).
const char *query_ip_name(object_t *ob);
