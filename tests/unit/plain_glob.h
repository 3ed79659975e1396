// The glob rule of get_dir written as plainly as it reads (an inner "*"
// tries every position where some of the name is left): the reference that
// the path tests and the path fuzz target hold the real matcher to.
#pragma once

inline bool plain_match(const char *p, const char *n) {
    if (!*p) return !*n;
    if (*p == '*') {
        if (!p[1]) return true;
        for (; *n; n++)
            if (plain_match(p + 1, n)) return true;
        return false;
    }
    if (!*n) return false;
    if (*p == '?') return plain_match(p + 1, n + 1);
    if (*p == '\\') return p[1] && p[1] == *n && plain_match(p + 2, n + 1);
    return *p == *n && plain_match(p + 1, n + 1);
}
