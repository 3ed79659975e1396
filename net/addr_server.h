// The client of the address server, the outside process that turns peer
// addresses into host names and host names into addresses, and the cache of
// the names it gave. The driver never waits on it: requests go out in one
// send each, replies are read when they arrive. init_addr_server and
// retry_addr_server are in driver/upcalls.h; query_ip_name, which reads the
// cache, is in net/connection.h.
#pragma once

#include <cstdint>

#include "values/svalue.h"

class poller_t;

constexpr int NAMEBYIP = 0; // request: the host name of a dotted number
constexpr int IPBYNAME = 1; // request: the dotted number of a host name
constexpr int DATALEN = 2;  // first word of every request
constexpr int ADDR_SERVER_MAX_TEXT = 87; // longest request text
constexpr int IPSIZE = 200;              // cached names, and pending resolve requests
constexpr int ADDR_REPLY_BUFFER = 200;   // reply bytes kept (a line holds at most 199)

// The connection's descriptor, -1 when there is none (also while a connect
// is still under way).
extern int addr_server_fd;

// Sends the name request for the peer address of ob's connection (accept).
void query_addr_name(object_t *ob);
// resolve(name, call_back): the request key 1..200, or 0 when call_back has
// been called already (with name and the undefined zero).
int query_addr_number(const char *name, svalue_t *call_back);
// Reads the replies that have arrived and acts on every complete line.
void hname_handler();
// Delivers the answer number for the request text name to its callbacks.
void got_addr_number(const char *number, const char *name);
// Caches the host name of addr (network byte order); a cached address keeps
// its first name.
void add_ip_entry(uint32_t addr, const char *name);
// The cached host name of addr, or null.
const char *cached_host_name(uint32_t addr);

// The main loop's part: what the connection is waited for, and serving it.
void addr_server_selectmasks(poller_t &poller);
void addr_server_io(poller_t &poller);
