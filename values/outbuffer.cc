// The string builder: text appended to a malloced counted string that grows by
// doubling and is cut silently at OUTBUF_MAX characters.
#include "values/outbuffer.h"

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "base/errors.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// Numbers are formatted in the "C" locale whatever the environment says.
locale_t c_numeric_locale() {
    // Created on the first call and then reused for the life of the process.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

inline uint32_t capacity_of(const outbuffer_t *outbuf) {
    return COUNTED_STRLEN(outbuf->buffer);
}

void append(outbuffer_t *outbuf, const char *str, size_t len) {
    // Clamped while still a size_t: a huge length narrowed to int could turn negative and end in
    // the fatal call of outbuf_extend.
    int want = int(std::min(len, size_t(OUTBUF_MAX)));
    // The grant can exceed the request near the limit, so it is cut back to want; a smaller grant
    // truncates the text.
    int granted = std::min(outbuf_extend(outbuf, want), want);
    memcpy(outbuf->buffer + outbuf->real_size, str, size_t(granted));
    outbuf->real_size += granted;
    outbuf->buffer[outbuf->real_size] = '\0';
}

} // namespace

void outbuf_zero(outbuffer_t *outbuf) {
    outbuf->real_size = 0;
    outbuf->buffer = nullptr;
}

// Makes room for l more characters and returns how many may be written, leaving real_size for the
// caller to advance. The buffer may move, so pointers into it do not survive the call.
int outbuf_extend(outbuffer_t *outbuf, int l) {
    if (l < 0) fatal("Negative length passed to outbuf_extend.\n");
    if (l > OUTBUF_MAX) l = OUTBUF_MAX;
    if (!outbuf->buffer) {
        outbuf->buffer = int_new_string(size_t(l));
        outbuf->real_size = 0;
        return l;
    }
    int64_t need = int64_t(outbuf->real_size) + l;
    if (need <= int64_t(capacity_of(outbuf))) return l;
    if (outbuf->real_size >= OUTBUF_MAX) return 0;
    // With 10 characters used and 20 wanted, need is 30 and the capacity becomes 60. From a need
    // of 32768 on, doubling would pass the limit, so the capacity goes straight to 65535 and all
    // remaining room is returned.
    if (need * 2 > OUTBUF_MAX - 1) {
        outbuf->buffer = extend_string(outbuf->buffer, OUTBUF_MAX);
        return OUTBUF_MAX - outbuf->real_size;
    }
    outbuf->buffer = extend_string(outbuf->buffer, size_t(need * 2));
    return l;
}

void outbuf_add(outbuffer_t *outbuf, const char *str) {
    if (!outbuf || !str) return;
    append(outbuf, str, strlen(str));
}

void outbuf_addchar(outbuffer_t *outbuf, char c) {
    if (!outbuf) return;
    if (outbuf_extend(outbuf, 1) > 0) {
        outbuf->buffer[outbuf->real_size++] = c;
        outbuf->buffer[outbuf->real_size] = '\0';
    }
}

void outbuf_addv(outbuffer_t *outbuf, const char *format, ...) {
    if (!outbuf) return;
    char scratch[LARGEST_PRINTABLE_STRING + 1];
    locale_t saved = uselocale(c_numeric_locale());
    va_list args;
    va_start(args, format);
    int n = vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    uselocale(saved);
    if (n < 0) return;
    // vsnprintf returns the full length even when scratch was too small, so the count is capped at
    // what scratch really holds.
    append(outbuf, scratch, std::min(size_t(n), size_t(LARGEST_PRINTABLE_STRING)));
}

void outbuf_fix(outbuffer_t *outbuf) {
    if (!outbuf || !outbuf->buffer) return;
    // Shrinks the capacity to the text, so that the size field then gives the string's length.
    outbuf->buffer = extend_string(outbuf->buffer, size_t(outbuf->real_size));
    outbuf->buffer[outbuf->real_size] = '\0';
}

void outbuf_push(outbuffer_t *outbuf) {
    char *text = outbuf->buffer;
    int32_t used = outbuf->real_size;
    // The stack owns the text from here on, also if the push overflows.
    outbuf_zero(outbuf);
    // A buffer can exist with nothing in it, for instance after adding an empty string; it is
    // freed here because the constant is pushed in its place.
    if (!text || used == 0) {
        if (text) free_malloc_string(text);
        push_constant_string("");
        return;
    }
    outbuffer_t fixed{used, text};
    outbuf_fix(&fixed);
    push_malloced_string(fixed.buffer);
}
