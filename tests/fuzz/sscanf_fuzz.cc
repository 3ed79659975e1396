// Fuzz target for sscanf: the first byte's value modulo 8 is the number of
// variables, then come the format, a zero byte and the input (cut to the
// string length limit, as every script string is). A run must end in a
// count or a run-time error. After a count the values fill the highest
// slots without a gap, no more of them than the count, each a number, a
// float or a string that is a piece of the input within the length limit;
// the stack holds exactly the count and the slots.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/config.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "interpreter/sscanf.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

constexpr int MAX_STRING = 300;

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "sscanf: %s\n", what);
        abort();
    }
}

svalue_t text(const std::string &s) {
    char *p = int_new_string(s.size());
    memcpy(p, s.data(), s.size());
    return svalue_t{T_STRING, STRING_MALLOC, 0, {.string = p}};
}

// The values of a finished scan: slot n is the first variable's.
void check_result(const svalue_t *result, int n, const std::string &input) {
    check(result->type == T_NUMBER && result->subtype == 0, "the count is not a number");
    int32_t count = result->u.number;
    check(count >= 0, "a negative count");
    int filled = 0;
    bool gap = false;
    for (int i = n; i >= 1; i--) {
        const svalue_t *v = &result[i];
        if (v->type == T_INVALID) {
            gap = true;
            continue;
        }
        check(!gap, "a value below a slot without one");
        filled++;
        if (v->type == T_STRING) {
            check(v->subtype == STRING_MALLOC, "a string that is not malloced");
            size_t len = strlen(v->u.string);
            check(COUNTED_STRLEN(v->u.string) == len, "a string whose length is wrong");
            check(len <= size_t(MAX_STRING), "a string over the length limit");
            check(memmem(input.data(), input.size(), v->u.string, len) != nullptr,
                  "a string that is not a piece of the input");
        } else {
            check(v->type == T_NUMBER || v->type == T_REAL, "a value of a kind sscanf never makes");
        }
    }
    check(filled <= count, "more values than the count");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = false;
    if (!started) {
        config_int[CFG_HASH_TABLE_SIZE - BASE_CONFIG_INT] = 1024;
        init_strings();
        init_constant_values();
        max_string_length = MAX_STRING;
        started = true;
    }
    if (size == 0) return 0;
    const unsigned char operand[] = {static_cast<unsigned char>(data[0] % 8)};
    int n = operand[0];
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t cut = rest.find('\0');
    std::string format = rest.substr(0, cut);
    std::string input = cut == std::string::npos ? "" : rest.substr(cut + 1);
    input = input.substr(0, input.find('\0')).substr(0, MAX_STRING);

    svalue_t *base = sp;
    push_refed_value(text(input));
    push_refed_value(text(format));
    pc = operand;
    eval_cost = 20000; // what the regular expressions may spend
    try {
        f_sscanf();
    } catch (const error_unwind &) {
        pop_n_elems(int(sp - base)); // what unwinding does
        too_deep_error = max_eval_error = 0;
        return 0;
    }
    check(sp == base + 1 + n, "the stack does not hold the count and the slots");
    check(pc == operand + 1, "the operand was not read");
    check_result(base + 1, n, input);
    pop_n_elems(n + 1);
    return 0;
}
