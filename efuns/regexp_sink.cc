// Where regular-expression errors go: kept for an efun, which raises them,
// or shown to the editor's user; and the efun-mode wrappers that raise them
// (sscanf's among them).
#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "values/object.h"
#include "base/xalloc.h"
#include "efuns/regexp.h"
#include "interpreter/interpret.h"
#include "interpreter/upcalls.h"

// The matcher reports trouble through regerror, which returns to it, so an efun's error is raised
// only once the call is over. Both efun wrappers select efun mode and clear regexp_error first, so
// no message carries over from an earlier call.
int regexp_user;
const char *regexp_error;

void regerror(const char *msg) {
    switch (regexp_user) {
    case REGEXP_USER_EFUN:
        regexp_error = msg;
        break;
    case REGEXP_USER_EDITOR: {
        char text[256];
        int len = snprintf(text, sizeof text, "ed: regular expression error: %s", msg);
        // snprintf returns the untruncated length: a result of 300 is cut to 255, the characters
        // text really holds.
        if (len >= static_cast<int>(sizeof text)) len = sizeof text - 1;
        add_message(command_giver, text, len);
        break;
    }
    default:
        break;
    }
}

void regexp_free::operator()(regexp *r) const {
    xfree(r);
}

regexp_ptr efun_regcomp(const char *pattern) {
    regexp_user = REGEXP_USER_EFUN;
    regexp_error = nullptr;
    regexp_ptr r(regcomp(pattern, 0));
    if (!r) error("%s", regexp_error ? regexp_error : "regcomp failed\n");
    return r;
}

bool efun_regexec(regexp *prog, const char *string) {
    regexp_user = REGEXP_USER_EFUN;
    regexp_error = nullptr;
    int matched = regexec(prog, string);
    // regexec also returns 0 when it was stopped, so both checks must come before that counts as
    // "no match".
    if (regexp_out_of_budget) eval_budget_exhausted();
    if (regexp_error) error("%s", regexp_error);
    return matched != 0;
}

// The results point into str, not into the program freed on return; without a match they stay
// unwritten.
bool regexp_first_match(const char *pattern, const char *str, const char **start,
                        const char **end) {
    regexp_ptr r = efun_regcomp(pattern);
    if (!efun_regexec(r.get(), str)) return false;
    *start = r->startp[0];
    *end = r->endp[0];
    return true;
}
