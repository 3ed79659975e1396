// The readiness wait: the one place where the driver sleeps until a
// descriptor is ready or the next timed event is due. User connections, the
// listening ports, script sockets and the address server all register here;
// nothing else calls epoll or poll. Two back ends behind one interface:
// epoll (Linux) and poll (any POSIX system), chosen at build time.
#pragma once

#include <cstdint>
#include <memory>

// Interest and readiness bits.
constexpr unsigned POLL_READ = 1;
constexpr unsigned POLL_WRITE = 2;

// One back end. Every descriptor number is accepted: the tables grow with
// the highest descriptor seen.
class poller_t {
  public:
    virtual ~poller_t() = default;
    // Sets what fd is waited for (0: nothing, the descriptor stays known).
    // False when the back end cannot take the descriptor (the caller then
    // closes it).
    virtual bool watch(int fd, unsigned interest) = 0;
    // fd is about to be closed: forget it entirely.
    virtual void forget(int fd) = 0;
    // Waits at most timeout_ms (0: only looks, -1: no limit) and records
    // what is ready. Returns the number of ready descriptors; 0 on timeout
    // or when a signal interrupted the wait.
    virtual int wait(int64_t timeout_ms) = 0;
    // What fd was ready for in the last wait, limited to its interest. A
    // hang-up or an error counts as readable (the read then sees it), and
    // as writable when writing was asked for.
    virtual unsigned ready(int fd) const = 0;
    // The interest last set for fd (0 when unknown).
    virtual unsigned interest(int fd) const = 0;
};

std::unique_ptr<poller_t> make_epoll_poller(); // null where epoll does not exist
std::unique_ptr<poller_t> make_poll_poller();

// The driver's poller, made on first use with the back end the build chose.
poller_t &driver_poller();
