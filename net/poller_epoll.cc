// The epoll back end of the readiness wait (Linux). Level-triggered; a
// descriptor is in the kernel's set only while something is asked of it, so
// an idle socket that the kernel would report as hung up (a TCP socket not
// yet connected) never wakes the wait.
#include <memory>

#include "net/poller_table.h"

#if defined(__linux__)
#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

class epoll_poller_t final : public poller_table_t {
  public:
    explicit epoll_poller_t(int epfd) : epfd_(epfd), events_(64) {}
    ~epoll_poller_t() override { close(epfd_); }

    bool watch(int fd, unsigned interest) override {
        if (fd < 0) return false;
        slot_t &s = slot(fd);
        if (s.known && s.interest == interest) return true;
        bool in_kernel = s.known && s.interest;
        if (interest) {
            epoll_event ev{};
            ev.events =
                (interest & POLL_READ ? EPOLLIN : 0u) | (interest & POLL_WRITE ? EPOLLOUT : 0u);
            ev.data.fd = fd;
            int op = in_kernel ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
            int r = epoll_ctl(epfd_, op, fd, &ev);
            // The kernel drops a closed descriptor by itself; a new one under
            // the same number may then need the other operation.
            if (r < 0 && op == EPOLL_CTL_MOD && errno == ENOENT)
                r = epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev);
            if (r < 0 && op == EPOLL_CTL_ADD && errno == EEXIST)
                r = epoll_ctl(epfd_, EPOLL_CTL_MOD, fd, &ev);
            if (r < 0) return false;
        } else if (in_kernel) {
            epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
        }
        s.known = true;
        s.interest = interest;
        if (interest)
            kernel_count_ += in_kernel ? 0 : 1;
        else if (in_kernel)
            kernel_count_--;
        return true;
    }

    void forget(int fd) override {
        if (!in_range(fd)) return;
        slot_t &s = slots_[static_cast<size_t>(fd)];
        if (s.known && s.interest) {
            epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
            kernel_count_--;
        }
        s = slot_t{};
    }

    int wait(int64_t timeout_ms) override {
        clear_ready();
        // Room for every watched descriptor, so one wait reports them all.
        size_t want = kernel_count_ > 64 ? kernel_count_ : 64;
        if (events_.size() < want) events_.resize(want);
        int timeout = timeout_ms < 0          ? -1
                      : timeout_ms > 86400000 ? 86400000
                                              : static_cast<int>(timeout_ms);
        int n = epoll_wait(epfd_, events_.data(), static_cast<int>(events_.size()), timeout);
        if (n <= 0) return 0; // timeout, or EINTR: the pass goes on
        for (int i = 0; i < n; i++) {
            uint32_t e = events_[static_cast<size_t>(i)].events;
            int fd = events_[static_cast<size_t>(i)].data.fd;
            unsigned bits = 0;
            if (e & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) bits |= POLL_READ;
            if (e & EPOLLOUT) bits |= POLL_WRITE;
            if (e & (EPOLLHUP | EPOLLERR)) bits |= POLL_WRITE; // limited to the interest by ready()
            mark_ready(fd, bits);
        }
        return n;
    }

  private:
    int epfd_;
    size_t kernel_count_ = 0;
    std::vector<epoll_event> events_;
};

} // namespace

std::unique_ptr<poller_t> make_epoll_poller() {
    int epfd = epoll_create1(EPOLL_CLOEXEC);
    if (epfd < 0) return nullptr;
    return std::make_unique<epoll_poller_t>(epfd);
}

#else

std::unique_ptr<poller_t> make_epoll_poller() {
    return nullptr;
}

#endif
