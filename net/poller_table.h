// The per-descriptor table both poller back ends keep: the interest set for
// each descriptor and what the last wait found ready. Indexed by descriptor
// number and grown on demand, so no descriptor is out of range.
#pragma once

#include <cstdint>
#include <vector>

#include "net/poller.h"

class poller_table_t : public poller_t {
  public:
    unsigned ready(int fd) const override {
        if (fd < 0 || static_cast<size_t>(fd) >= slots_.size()) return 0;
        const slot_t &s = slots_[static_cast<size_t>(fd)];
        return s.ready & s.interest;
    }
    unsigned interest(int fd) const override {
        if (fd < 0 || static_cast<size_t>(fd) >= slots_.size()) return 0;
        return slots_[static_cast<size_t>(fd)].interest;
    }

  protected:
    struct slot_t {
        unsigned interest = 0;
        unsigned ready = 0;
        bool known = false;    // registered with the back end
        int32_t position = -1; // the poll back end's index in its list
    };

    slot_t &slot(int fd) {
        if (static_cast<size_t>(fd) >= slots_.size()) slots_.resize(static_cast<size_t>(fd) + 1);
        return slots_[static_cast<size_t>(fd)];
    }
    bool in_range(int fd) const { return fd >= 0 && static_cast<size_t>(fd) < slots_.size(); }

    // Clears the readiness of the last wait (only the slots it marked).
    void clear_ready() {
        for (int fd : marked_)
            if (in_range(fd)) slots_[static_cast<size_t>(fd)].ready = 0;
        marked_.clear();
    }
    void mark_ready(int fd, unsigned bits) {
        if (!in_range(fd) || !bits) return;
        slot_t &s = slots_[static_cast<size_t>(fd)];
        if (!s.ready) marked_.push_back(fd);
        s.ready |= bits;
    }

    std::vector<slot_t> slots_;
    std::vector<int> marked_;
};
