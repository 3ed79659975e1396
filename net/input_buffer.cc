// Commands in the input buffer. text[text_start, text_end) is what has been
// received and not taken; a command taken is cut out with zero bytes, which
// the next cleaning skips.
#include "net/input_buffer.h"

#include <cstring>

#include "net/user_table.h"

namespace {

// The first CR or LF in [from, to), or null.
char *find_line_end(char *from, char *to) {
    for (char *p = from; p < to; p++)
        if (*p == '\r' || *p == '\n') return p;
    return nullptr;
}

} // namespace

int clean_buf(interactive_t *ip) {
    for (;;) {
        while (ip->text_start < ip->text_end && !ip->text[ip->text_start])
            ip->text_start++;
        if (ip->text_start >= ip->text_end) {
            ip->text_start = ip->text_end = 0;
            return 0;
        }
        if (!(ip->iflags & I_SKIP_LINE)) return 1;
        char *end = find_line_end(ip->text + ip->text_start, ip->text + ip->text_end);
        if (!end) return 1; // the rest of the overlong line is still to come
        ip->text_start = static_cast<int>(end - ip->text) + 1;
        ip->iflags &= ~I_SKIP_LINE;
    }
}

int cmd_in_buf(interactive_t *ip) {
    if (!clean_buf(ip)) return 0;
    if (ip->iflags & I_SKIP_LINE) return 0;
    if (ip->iflags & I_SINGLE_CHAR) return 1;
    return find_line_end(ip->text + ip->text_start, ip->text + ip->text_end) != nullptr;
}

char *first_cmd_in_buf(interactive_t *ip) {
    if (!clean_buf(ip) || (ip->iflags & I_SKIP_LINE)) return nullptr;
    char *p = ip->text + ip->text_start;
    if (ip->iflags & I_SINGLE_CHAR) {
        static char one[2];
        one[0] = (*p == 8 || *p == 127) ? '\0' : *p;
        one[1] = '\0';
        *p = '\0';
        ip->text_start++;
        if (!clean_buf(ip)) ip->iflags &= ~I_CMD_IN_BUF;
        return one;
    }
    char *end = find_line_end(p, ip->text + ip->text_end);
    if (!end) return nullptr;
    char *after = end + 1;
    if (after < ip->text + ip->text_end && (*after == '\r' || *after == '\n') && *after != *end)
        *after++ = '\0';
    *end = '\0';
    ip->text_start = static_cast<int>(after - ip->text);
    if (!cmd_in_buf(ip)) ip->iflags &= ~I_CMD_IN_BUF;
    return p;
}
