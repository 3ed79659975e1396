// The growable string builder used by formatted output, error messages and
// traces: a malloced counted string, never more than 65535 characters.
#pragma once

#include <cstdint>

struct outbuffer_t {
    int32_t real_size; // characters used so far
    char *buffer;      // malloced counted string whose size field is the capacity
};

constexpr int OUTBUF_MAX = 65535;

void outbuf_zero(outbuffer_t *outbuf);
int outbuf_extend(outbuffer_t *outbuf, int l);
void outbuf_add(outbuffer_t *outbuf, const char *str);
void outbuf_addchar(outbuffer_t *outbuf, char c);
void outbuf_addv(outbuffer_t *outbuf, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void outbuf_fix(outbuffer_t *outbuf);
void outbuf_push(outbuffer_t *outbuf);
