// Regular-expression substitution: expands a replacement template with the
// whole match and the groups of the last successful regexec.
#include <cstring>

#include "efuns/regexp.h"

// Copies the template into dest, replacing & and \0 with the whole match and \1 to \9 with groups.
// The group pointers lead into the matched string, which must still exist unchanged. n is the size
// of dest with its final zero. Success returns the address of that zero; failure returns null and
// may leave dest partly written and unterminated.
char *regsub(regexp *prog, const char *source, char *dest, int n) {
    if (prog == nullptr || source == nullptr || dest == nullptr) {
        regerror("NULL parm to regsub\n");
        return nullptr;
    }
    if (prog->program[0] != REGEXP_MAGIC) {
        regerror("damaged regexp fed to regsub\n");
        return nullptr;
    }
    // Characters that still fit before the terminating zero.
    long room = static_cast<long>(n) - 1;
    if (room < 0) {
        regerror("line too long\n");
        return nullptr;
    }
    const char *src = source;
    char *dst = dest;
    for (char c; (c = *src++) != '\0';) {
        int group = -1;
        if (c == '&')
            group = 0;
        else if (c == '\\' && *src >= '0' && *src <= '9')
            group = *src++ - '0';
        if (group < 0) {
            // A backslash is dropped only before another backslash or &; before other characters,
            // as in \n, both are copied.
            if (c == '\\' && (*src == '\\' || *src == '&')) c = *src++;
            if (room < 1) {
                regerror("line too long\n");
                return nullptr;
            }
            room--;
            *dst++ = c;
            continue;
        }
        const char *from = prog->startp[group], *to = prog->endp[group];
        if (from == nullptr || to == nullptr) continue; // the group took no part
        long len = to - from;
        // With n = 10 and three characters written, room is 6, so a group of 7 is refused.
        if (len > room) {
            regerror("line too long\n");
            return nullptr;
        }
        if (len > 0 && memchr(from, '\0', static_cast<size_t>(len))) {
            regerror("damaged match string\n");
            return nullptr;
        }
        if (len > 0) memcpy(dst, from, static_cast<size_t>(len));
        dst += len;
        room -= len;
    }
    *dst = '\0';
    return dst;
}
