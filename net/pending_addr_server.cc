// Stand-in until the address-server client is built (weak; the real one
// replaces it). Without it no host name is ever cached, so a peer's name is
// its dotted number.
#include "net/connection.h"

__attribute__((weak)) const char *query_ip_name(object_t *ob) {
    return query_ip_number(ob);
}
