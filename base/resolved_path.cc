// Resolving paths whose tail may not exist yet, and containment of places.
#include "base/resolved_path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

std::string resolved_path(const char *path) {
    std::string head = *path ? path : ".";
    std::string tail; // the parts that do not exist, each with its leading "/"
    char real[PATH_MAX];
    for (;;) {
        if (realpath(head.c_str(), real)) break;
        if ((errno != ENOENT && errno != ENOTDIR) || head == "." || head == "/") return "";
        while (head.size() > 1 && head.back() == '/')
            head.pop_back();
        size_t slash = head.rfind('/');
        if (slash == std::string::npos) {
            tail.insert(0, head);
            tail.insert(0, 1, '/');
            head.assign(1, '.');
        } else if (slash == 0) {
            tail.insert(0, head);
            head.assign(1, '/');
        } else {
            tail.insert(0, head, slash);
            head.resize(slash);
        }
    }
    std::string out = real;
    if (out == "/" && !tail.empty()) out.clear();
    // Runs of "/" in the missing part collapse.
    for (char c : tail)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool place_within(const std::string &place, const std::string &dir) {
    if (dir.empty() || place.size() < dir.size() || place.compare(0, dir.size(), dir) != 0)
        return false;
    return place.size() == dir.size() || dir == "/" || place[dir.size()] == '/';
}
