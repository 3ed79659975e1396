// The driver's poller: the back end the build chose (ORVEX_POLLER), made on
// first use. Without epoll on the system, poll serves.
#include "net/poller.h"

#include <cstdio>
#include <cstdlib>

poller_t &driver_poller() {
    static std::unique_ptr<poller_t> the_poller = [] {
        std::unique_ptr<poller_t> p;
#if !defined(ORVEX_POLLER_POLL)
        p = make_epoll_poller();
#endif
        if (!p) p = make_poll_poller();
        return p;
    }();
    return *the_poller;
}
