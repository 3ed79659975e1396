// The table of users and the allocation of connection records; the traffic
// counters.
#include <cstring>

#include "base/errors.h"
#include "values/object.h"
#include "driver/startup.h"
#include "base/xalloc.h"
#include "net/user_table.h"
#include "net/telnet.h"

// Tracks connection records in a growable array of pointers where null marks a free slot. Creation
// claims the lowest free slot and links record and object to each other; freeing finds the slot by
// pointer and clears it. Growing may move the array but not the records.
interactive_t **all_users;
int max_users;
int num_user;
int num_hidden_users;

uint64_t inet_in_packets, inet_in_volume;
uint64_t inet_out_packets, inet_out_volume;
uint64_t inet_packets, inet_volume;
uint64_t inet_socket_in_packets, inet_socket_in_volume;
uint64_t inet_socket_out_packets, inet_socket_out_volume;
uint64_t add_message_calls;

namespace {

constexpr int USER_TABLE_STEP = 10;

int free_slot() {
    for (int i = 0; i < max_users; i++)
        if (!all_users[i]) return i;
    // With all 10 slots taken, max_users becomes 20 and index 10 is returned.
    int first_new = max_users;
    max_users += USER_TABLE_STEP;
    all_users = static_cast<interactive_t **>(
        xrealloc(all_users, static_cast<size_t>(max_users) * sizeof *all_users));
    // xrealloc leaves the added slots uninitialised, and scans rely on null.
    for (int i = first_new; i < max_users; i++)
        all_users[i] = nullptr;
    return first_new;
}

} // namespace

interactive_t *new_user_record(object_t *ob, int fd, int kind) {
    int slot = free_slot();
    auto *ip = static_cast<interactive_t *>(xalloc(sizeof(interactive_t)));
    memset(ip, 0, sizeof *ip);
    ip->ob = ob;
    ip->connection_type = kind;
    ip->fd = fd;
    // Zero would be a valid port index; -1 keeps count_read off the per-port counters.
    ip->external_port = -1;
    ip->state = TS_DATA;
    ip->last_time = static_cast<int>(current_time);
    ip->prompt = "> ";
    for (int i = 0; i < NUM_SLC; i++)
        ip->slc[i] = slc_t{slc_default_flags[i], slc_default_chars[i]};
    all_users[slot] = ip;
    num_user++;
    ob->flags |= O_ONCE_INTERACTIVE;
    ob->set_interactive(ip);
    ob->ref++;
    return ip;
}

// Leaves num_user and the object's reference and link untouched.
void free_user_record(interactive_t *ip) {
    for (int i = 0; i < max_users; i++) {
        if (all_users[i] != ip) continue;
        all_users[i] = nullptr;
        xfree(ip);
        return;
    }
    fatal("remove_interactive: could not find and remove user!\n");
}

// Counts the records only, not the pointer array.
int interactive_bytes() {
    return num_user * static_cast<int>(sizeof(interactive_t));
}
