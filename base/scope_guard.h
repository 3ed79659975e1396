// A scope guard: runs an action when the scope it is made in ends, by a
// return or by an error unwinding through it.
//   scope_guard restore([&] { limit = saved; });
#pragma once

#include <utility>

template <class F> class scope_guard {
  public:
    explicit scope_guard(F action) : action_(std::move(action)) {}
    ~scope_guard() { action_(); }
    scope_guard(const scope_guard &) = delete;
    scope_guard &operator=(const scope_guard &) = delete;

  private:
    F action_;
};
