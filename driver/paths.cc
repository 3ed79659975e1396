// Path checks: the canonical form of a script's path, legal_path, the
// master's valid_read / valid_write, and the confinement of symbolic links.
#include "driver/paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "base/resolved_path.h"
#include "compiler/binaries.h"
#include "driver/master.h"
#include "values/object.h"
#include "interpreter/upcalls.h"
#include "values/stralloc.h"
#include "values/value_stack.h"
#include "interpreter/apply.h"

int legal_path(const char *path) {
    if (!path || *path == '/' || strchr(path, '#')) return 0;
    for (const char *p = path; p; p = strchr(p, '/')) {
        if (*p == '/') p++;
        if (p[0] != '.') continue;
        // ".." as a whole component, or "." with a component after it.
        if (p[1] == '.' && (p[2] == '/' || p[2] == '\0')) return 0;
        if (p[1] == '/') return 0;
    }
    return 1;
}

std::string canonical_path(const char *path) {
    std::string out;
    for (const char *p = path; *p; p++) {
        if (*p == '/' && (out.empty() || out.back() == '/')) continue;
        out += *p;
    }
    if (out.size() >= 2 && out.ends_with("/.")) out.pop_back();
    if (out.empty()) out.push_back('.');
    return out;
}

bool beneath_mudlib(const char *path) {
    char root[PATH_MAX], real[PATH_MAX];
    if (!realpath(".", root)) return false;
    size_t root_len = strlen(root);
    std::string p = path;
    for (;;) {
        if (realpath(p.c_str(), real)) {
            if (root_len == 1) return true; // the mudlib is "/"
            return strncmp(real, root, root_len) == 0 &&
                   (real[root_len] == '\0' || real[root_len] == '/');
        }
        if (errno != ENOENT && errno != ENOTDIR) return false;
        // What does not exist cannot lead out, unless it is a link whose
        // target is missing: creating the file would follow it.
        struct stat st;
        if (lstat(p.c_str(), &st) == 0) return false;
        while (!p.empty() && p.back() == '/')
            p.pop_back();
        size_t slash = p.rfind('/');
        p = slash == std::string::npos || slash == 0 ? "." : p.substr(0, slash);
    }
}

bool reaches_binaries(const char *path) {
    std::string binaries = binaries_place();
    if (binaries.empty()) return false;
    std::string place = resolved_path(path);
    return place.empty() || place_within(place, binaries) || place_within(binaries, place);
}

const char *check_valid_path(const char *path, object_t *call_object, const char *call_fun,
                             int writeflg) {
    if (!call_object || (call_object->flags & O_DESTRUCTED)) return nullptr;
    std::string canon = canonical_path(path);
    if (!legal_path(canon.c_str())) return nullptr;
    // The master judges the canonical path, always absolute, so that neither
    // "//" nor a missing leading "/" can slip past a comparison of texts.
    copy_and_push_string(canon == "." ? "/" : ("/" + canon).c_str());
    push_object(call_object);
    push_constant_string(call_fun);
    master_result_t r = apply_master_ob(writeflg ? APPLY_VALID_WRITE : APPLY_VALID_READ, 3);
    if (r.called()) {
        if (r.value->type == T_NUMBER && r.value->u.number == 0) return nullptr;
        if (r.value->type == T_STRING) {
            canon = canonical_path(r.value->u.string);
            if (!legal_path(canon.c_str())) return nullptr;
        }
    }
    if (!beneath_mudlib(canon.c_str())) return nullptr;
    if (writeflg && reaches_binaries(canon.c_str())) return nullptr;
    free_svalue(&apply_ret_value, "check_valid_path");
    apply_ret_value = svalue_t{T_STRING, STRING_MALLOC, 0, {.string = int_string_copy(canon.c_str())}};
    return apply_ret_value.u.string;
}
