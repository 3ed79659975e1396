// Fuzz target for the regular-expression engine: the input is a pattern and
// a subject (split at the first zero byte; the first byte's low bit chooses
// excompat). Every compile, match and substitution must stay inside its
// buffers, keep its group positions inside the subject and end within the
// evaluation budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "efuns/regexp.h"
#include "interpreter/frame.h"

namespace {

void check(bool ok) {
    if (!ok) abort();
}

// Group positions lie in the subject, each group's start before its end.
void check_slots(const regexp *r, const std::string &subject) {
    const char *lo = subject.c_str(), *hi = lo + subject.size();
    check(r->startp[0] && r->endp[0]);
    for (int i = 0; i < REGEXP_SLOTS; i++) {
        const char *s = r->startp[i], *e = r->endp[i];
        if (!s && !e) continue;
        check(s && e && lo <= s && s <= e && e <= hi);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    int excompat = data[0] & 1;
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t cut = rest.find('\0');
    std::string pattern = rest.substr(0, cut);
    std::string subject = cut == std::string::npos ? "" : rest.substr(cut + 1);
    subject = subject.substr(0, subject.find('\0'));

    regexp_user = REGEXP_USER_EFUN;
    regexp_error = nullptr;
    regexp_ptr r(regcomp(pattern.c_str(), excompat));
    if (!r) {
        check(regexp_error != nullptr);
        return 0;
    }
    check(r->program[0] == REGEXP_MAGIC);
    eval_cost = 20000;
    if (regexec(r.get(), subject.c_str())) {
        check_slots(r.get(), subject);
        // The pattern doubles as a replacement template.
        char dest[256];
        char *end = regsub(r.get(), pattern.c_str(), dest, sizeof dest);
        check(end == nullptr || (end >= dest && end < dest + sizeof dest && *end == '\0'));
    } else if (regexp_out_of_budget) {
        check(eval_cost <= 0);
    } else {
        check(regexp_error == nullptr); // a compiled program never fails to run
    }
    return 0;
}
