// The value printer: any value in the language's literal syntax (the "%O"
// text), used by sprintf, call-stack traces, argument errors and debug_info.
#pragma once

#include <cstdint>

#include "values/svalue.h"

struct outbuffer_t;

// Appends the literal text of obj to outbuf: `indent` blanks of indentation
// (none when indent2 is set), the value, and ",\n" when trailing is set.
// The walk stops as soon as the builder is full and when the element budget
// is spent, so no value, however large or self-referencing, makes it slow.
void svalue_to_string(svalue_t *obj, outbuffer_t *outbuf, int indent, int trailing, int indent2);

// Values one print may visit when no budget scope is open. Every value
// visited adds at least one character, so the builder's cap stops a single
// print first; the budget bounds the work of many prints into many builders.
constexpr int64_t VALUE_PRINT_BUDGET = 1 << 20;

// While one of these lives, every print shares its element budget (a trace
// prints many argument lists, each into its own builder). Scopes nest; the
// innermost one counts.
class print_budget_scope {
  public:
    explicit print_budget_scope(int64_t elements);
    ~print_budget_scope();
    print_budget_scope(const print_budget_scope &) = delete;
    print_budget_scope &operator=(const print_budget_scope &) = delete;

  private:
    int64_t saved_left_;
    bool saved_active_;
};

// While one of these lives, the prints of one formatting call share one
// budget: a fresh one, or that of the print or scope the call runs inside
// (the master's object_name apply may format text while a value is being
// printed), so that nested calls add nothing to the bound.
class print_call_budget {
  public:
    print_call_budget();
    ~print_call_budget();
    print_call_budget(const print_call_budget &) = delete;
    print_call_budget &operator=(const print_call_budget &) = delete;

  private:
    bool opened_;
    int64_t saved_left_;
};

// Elements the current budget still allows (for tests and reports).
int64_t print_budget_left();

// While one of these lives, objects print without asking the master for a
// name, as during a runaway evaluation: a runaway error or a fatal error is
// being reported, and no more script code may run for it.
// While one of these lives, the master's object_name apply runs without an
// error context of its own: an error in it goes to the caller's context.
// The debug-log trace prints so, so that such an error abandons the trace
// instead of being reported with a trace of its own for every object.
class print_applies_unprotected {
  public:
    print_applies_unprotected();
    ~print_applies_unprotected();
    print_applies_unprotected(const print_applies_unprotected &) = delete;
    print_applies_unprotected &operator=(const print_applies_unprotected &) = delete;

  private:
    bool saved_;
};

class print_without_applies {
  public:
    print_without_applies();
    ~print_without_applies();
    print_without_applies(const print_without_applies &) = delete;
    print_without_applies &operator=(const print_without_applies &) = delete;

  private:
    bool saved_;
};
