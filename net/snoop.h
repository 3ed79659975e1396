// Snooping: one object watching what a user receives and types.
// new_set_snoop(by, victim) (driver/upcalls.h) makes by snoop victim, or with
// a null victim ends by's snooping; 0 when refused (a destructed object, or a
// link that would close a loop).
#pragma once

#include "driver/upcalls.h"
#include "values/svalue.h"

// The object snooping ob's connection, or null.
object_t *query_snoop(object_t *ob);
// The user object that ob snoops, or null.
object_t *query_snooping(object_t *ob);
// "%" and then the len bytes, to the snooper.
void receive_snoop(const char *buf, int len, object_t *snooper);
// After a connection moved to ob: a chain of snoopers that now leads from
// ob back to ob is cut at ob's own record.
void break_snoop_loop(object_t *ob);
