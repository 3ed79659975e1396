// The poll back end of the readiness wait: the portable one. The descriptors
// with an interest are kept in a dense list that becomes the pollfd array of
// each wait.
#include <cerrno>
#include <poll.h>

#include "net/poller_table.h"

namespace {

class poll_poller_t final : public poller_table_t {
  public:
    bool watch(int fd, unsigned interest) override {
        if (fd < 0) return false;
        slot_t &s = slot(fd);
        s.known = true;
        s.interest = interest;
        if (interest && s.position < 0) {
            s.position = static_cast<int32_t>(list_.size());
            list_.push_back(pollfd{fd, 0, 0});
        } else if (!interest && s.position >= 0) {
            drop_from_list(s);
        }
        if (s.position >= 0) list_[static_cast<size_t>(s.position)].events = events_of(interest);
        return true;
    }

    void forget(int fd) override {
        if (!in_range(fd)) return;
        slot_t &s = slots_[static_cast<size_t>(fd)];
        if (s.position >= 0) drop_from_list(s);
        s = slot_t{};
    }

    int wait(int64_t timeout_ms) override {
        clear_ready();
        int timeout = timeout_ms < 0          ? -1
                      : timeout_ms > 86400000 ? 86400000
                                              : static_cast<int>(timeout_ms);
        int n = poll(list_.data(), static_cast<nfds_t>(list_.size()), timeout);
        if (n <= 0) return 0; // timeout, or EINTR: the pass goes on
        int found = 0;
        for (pollfd &p : list_) {
            if (!p.revents) continue;
            unsigned bits = 0;
            if (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) bits |= POLL_READ;
            if (p.revents & POLLOUT) bits |= POLL_WRITE;
            if ((p.revents & (POLLHUP | POLLERR)) && (p.events & POLLOUT)) bits |= POLL_WRITE;
            mark_ready(p.fd, bits);
            found++;
        }
        return found;
    }

  private:
    static short events_of(unsigned interest) {
        short e = 0;
        if (interest & POLL_READ) e |= POLLIN;
        if (interest & POLL_WRITE) e |= POLLOUT;
        return e;
    }

    // Removes a slot's entry by moving the last entry into its place.
    void drop_from_list(slot_t &s) {
        size_t at = static_cast<size_t>(s.position);
        size_t last = list_.size() - 1;
        if (at != last) {
            list_[at] = list_[last];
            slots_[static_cast<size_t>(list_[at].fd)].position = static_cast<int32_t>(at);
        }
        list_.pop_back();
        s.position = -1;
    }

    std::vector<pollfd> list_;
};

} // namespace

std::unique_ptr<poller_t> make_poll_poller() {
    return std::make_unique<poll_poller_t>();
}
