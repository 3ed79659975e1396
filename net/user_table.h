// The table of users, the allocation of connection records and the traffic
// counters.
#pragma once

#include <cstdint>

#include "driver/interactive.h"
#include "driver/upcalls.h"

// The users, in the order the command scheduler visits them; null is a free
// slot. max_users slots (driver/upcalls.h); grows by 10, never shrinks.
extern interactive_t **all_users;
extern int num_user;
extern int num_hidden_users;

// Traffic counters. 64 bits: the volumes would pass 2 GiB in a long run.
extern uint64_t inet_in_packets, inet_in_volume;
extern uint64_t inet_out_packets, inet_out_volume;
extern uint64_t inet_packets, inet_volume;
extern uint64_t inet_socket_in_packets, inet_socket_in_volume;
extern uint64_t inet_socket_out_packets, inet_socket_out_volume;
extern uint64_t add_message_calls;

// A zeroed record for a new connection, in the first free slot of
// all_users (grown when full). ob gains the record's reference.
interactive_t *new_user_record(object_t *ob, int fd, int kind);
// Takes ip out of all_users and frees it (fatal when it is not there).
void free_user_record(interactive_t *ip);
