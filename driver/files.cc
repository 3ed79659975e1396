// File operations behind the file efuns: directory listings and their glob
// matcher, reading and writing whole files and byte ranges, sizes, removal,
// rename, link and copy, and the table of open descriptors.
#include "driver/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/config.h"
#include "base/debug_log.h"
#include "base/errors.h"
#include "base/scope_guard.h"
#include "driver/paths.h"
#include "values/array.h"
#include "interpreter/frame.h"
#include "values/outbuffer.h"
#include "values/stralloc.h"

namespace {

// A descriptor closed on every way out, errors included.
struct fd_holder {
    int fd;
    explicit fd_holder(int f) : fd(f) {}
    fd_holder(const fd_holder &) = delete;
    fd_holder &operator=(const fd_holder &) = delete;
    ~fd_holder() {
        if (fd >= 0) close(fd);
    }
    // Closes now; false when the close reports a failure (a delayed write error).
    bool close_now() {
        int f = fd;
        fd = -1;
        return close(f) == 0;
    }
};

// The checked form of path, copied out of the apply result slot (which the
// next check overwrites); false when refused.
bool checked(const char *path, const char *fun, bool write, std::string *out) {
    const char *p = check_valid_path(path, current_object, fun, write);
    if (!p) return false;
    *out = p;
    return true;
}

int32_t clamp_size(off_t size) {
    return size > INT32_MAX ? INT32_MAX : int32_t(size);
}

std::string last_component(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// dir + "/" + name, "." standing for the mudlib root.
std::string join_path(const std::string &dir, const std::string &name) {
    return dir == "." ? name : dir + "/" + name;
}

bool write_all(int fd, const char *data, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= size_t(n);
    }
    return true;
}

// ==== Directory listings ====

constexpr size_t MAX_LISTED_PATH = 1280;

// One element of a listing: the name, or with flags -1 ({ name, size, time }).
svalue_t listing_element(const std::string &name, const std::string &path, int flags) {
    char *text = int_string_copy(name.c_str());
    if (flags != -1) return svalue_t{T_STRING, STRING_MALLOC, 0, {.string = text}};
    array_t *a = allocate_array(3);
    a->item[0] = svalue_t{T_STRING, STRING_MALLOC, 0, {.string = text}};
    struct stat st;
    // An entry that vanished since it was read shows size -1 and time 0.
    int32_t size = -1, mtime = 0;
    if (stat(path.c_str(), &st) == 0) {
        size = S_ISDIR(st.st_mode) ? -2 : clamp_size(st.st_size);
        mtime = int32_t(st.st_mtime);
    }
    a->item[1] = svalue_t{T_NUMBER, 0, 0, {.number = size}};
    a->item[2] = svalue_t{T_NUMBER, 0, 0, {.number = mtime}};
    return svalue_t{T_ARRAY, 0, 0, {.arr = a}};
}

array_t *list_directory(const std::string &dir, const std::string &pattern, int flags) {
    DIR *d = opendir(dir.c_str());
    if (!d) return nullptr;
    scope_guard close_dir([d] { closedir(d); });
    std::vector<std::string> names;
    size_t limit = size_t(array_size_limit());
    while (names.size() < limit) {
        dirent *e = readdir(d);
        if (!e) break;
        if (pattern.empty() ? strcmp(e->d_name, ".") && strcmp(e->d_name, "..")
                            : match_string(pattern.c_str(), e->d_name))
            names.emplace_back(e->d_name);
    }
    std::sort(names.begin(), names.end()); // byte order: char_traits compares as unsigned
    array_t *a = allocate_array(int(names.size()));
    for (size_t i = 0; i < names.size(); i++)
        a->item[i] = listing_element(names[i], join_path(dir, names[i]), flags);
    return a;
}

// ==== Existence checks shared by rename and copy ====

// The checks before a rename or copy of src to dst: src must exist, dst must
// not be src itself (follow: judged through symbolic links, for a copy that
// would write through one) nor, unless allowed, a directory.
void check_source_and_target(const std::string &src, const std::string &dst, bool follow,
                             bool directory_target_allowed) {
    struct stat s, t;
    if (lstat(src.c_str(), &s) < 0) error("/%s: lstat failed\n", src.c_str());
    if (follow && stat(src.c_str(), &s) < 0) error("/%s: lstat failed\n", src.c_str());
    int r = follow ? stat(dst.c_str(), &t) : lstat(dst.c_str(), &t);
    if (r == 0) {
        if (s.st_dev == t.st_dev && s.st_ino == t.st_ino)
            error("`/%s' and `/%s' are the same file", src.c_str(), dst.c_str());
        if (!directory_target_allowed && S_ISDIR(t.st_mode))
            error("/%s: cannot overwrite directory", dst.c_str());
    } else if (errno != ENOENT) {
        error("/%s: unknown error\n", dst.c_str());
    }
}

// A move between file systems: a regular file is copied with its permission
// bits; any failure removes what was written of the target.
bool copy_across(const std::string &src, const std::string &dst) {
    fd_holder in(open(src.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (in.fd < 0 || fstat(in.fd, &st) < 0 || !S_ISREG(st.st_mode)) return false;
    unlink(dst.c_str());
    fd_holder out(open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
    if (out.fd < 0) return false;
    char block[8192];
    for (;;) {
        ssize_t n = read(in.fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        if (n < 0 || !write_all(out.fd, block, size_t(n))) {
            unlink(dst.c_str());
            return false;
        }
    }
    if (!out.close_now()) {
        unlink(dst.c_str());
        return false;
    }
    return true;
}

std::vector<std::string> components(const std::string &path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        if (slash > at) parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

} // namespace

// ==== Glob matching ====

int match_string(const char *pattern, const char *name) {
    const char *p = pattern, *n = name;
    // Where the latest inner "*" stands and the name position it matched up to.
    const char *star = nullptr, *star_n = nullptr;
    for (;;) {
        if (*p == '*') {
            if (!p[1]) return 1; // a final "*" takes the rest, whatever it is
            if (!*n) return 0;   // an inner "*" needs some name left to try
            star = p++;
            star_n = n;
            continue;
        }
        if (*n) {
            if (*p == '?') {
                p++;
                n++;
                continue;
            }
            if (*p == '\\' && p[1] && p[1] == *n) {
                p += 2;
                n++;
                continue;
            }
            if (*p && *p != '\\' && *p == *n) {
                p++;
                n++;
                continue;
            }
        } else if (!*p) {
            return 1;
        }
        // A mismatch: the latest "*" takes one more character. Earlier ones
        // need not be retried: the latest can absorb whatever they could.
        if (!star || !*++star_n) return 0;
        p = star + 1;
        n = star_n;
    }
}

// ==== The operations ====

array_t *get_dir(const char *path, int flags) {
    std::string dir;
    if (!checked(path, "stat", false, &dir)) return nullptr;
    if (dir.size() > MAX_LISTED_PATH) return nullptr;
    bool contents = false; // given with a final "/": list it
    if (dir.size() > 1) {
        if (dir.ends_with("/.")) {
            dir.resize(dir.size() - 2);
            contents = true;
        } else if (dir.ends_with("/")) {
            dir.pop_back();
            contents = true;
        }
    }
    std::string pattern;
    struct stat st;
    if (stat(dir.c_str(), &st) < 0) {
        // The last component is a pattern over its directory.
        size_t slash = dir.rfind('/');
        pattern = slash == std::string::npos ? dir : dir.substr(slash + 1);
        dir = slash == std::string::npos ? "." : dir.substr(0, slash);
        if (pattern.empty()) return nullptr;
    } else if (dir != "." && !contents) {
        array_t *a = allocate_array(1);
        a->item[0] = listing_element(last_component(dir), dir, flags);
        return a;
    }
    return list_directory(dir, pattern, flags);
}

int remove_file(const char *path) {
    std::string p;
    if (!checked(path, "remove_file", true, &p)) return 0;
    return unlink(p.c_str()) == 0;
}

int write_file(const char *file, const char *str, size_t len, int flags) {
    std::string p;
    if (!checked(file, "write_file", true, &p)) return 0;
    bool overwrite = flags & 1;
    fd_holder f(
        open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_APPEND), 0666));
    if (f.fd < 0)
        error("Wrong permissions for opening file /%s for %s.\n\"%s\"\n", p.c_str(),
              overwrite ? "overwrite" : "append", strerror(errno));
    // A full disk is a failure, not a success.
    bool ok = write_all(f.fd, str, len);
    return f.close_now() && ok;
}

char *read_file(const char *file, int start, int lines) {
    if (lines < 0) return nullptr;
    std::string p;
    if (!checked(file, "read_file", false, &p)) return nullptr;
    fd_holder f(open(p.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (f.fd < 0 || fstat(f.fd, &st) < 0 || S_ISDIR(st.st_mode)) return nullptr;
    if (st.st_size == 0) return int_new_string(0);
    if (start < 1) start = 1;
    size_t max = size_t(std::max(CONFIG_INT(CFG_MAX_READ_FILE_SIZE), 0));
    int64_t want = lines == 0 ? int64_t(max) : lines;

    std::string text;
    int64_t skip = start - 1, copied_lines = 0;
    bool pending_cr = false, started = false, done = false;
    char block[8192];
    while (!done) {
        ssize_t n = read(f.fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !done; i++) {
            char c = block[i];
            if (skip > 0) {
                if (c == '\n') skip--;
                continue;
            }
            started = true;
            if (c == '\0') error("Attempted to read '\\0' into string!\n");
            if (pending_cr && c != '\n') text += '\r';
            pending_cr = c == '\r';
            if (pending_cr) continue;
            text += c;
            if (text.size() > max) return nullptr; // longer than the read buffer
            if (c == '\n' && ++copied_lines == want) done = true;
        }
    }
    if (!started) return nullptr; // the file ends before the start line
    if (pending_cr) {
        text += '\r';
        if (text.size() > max) return nullptr;
    }
    char *s = int_new_string(text.size());
    memcpy(s, text.data(), text.size());
    return s;
}

bool read_bytes(const char *file, int start, int len, std::string *out) {
    if (len < 0) return false;
    std::string p;
    if (!checked(file, "read_bytes", false, &p)) return false;
    fd_holder f(open(p.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (f.fd < 0 || fstat(f.fd, &st) < 0) return false;
    int64_t size = st.st_size;
    int64_t from = start < 0 ? start + size : start;
    if (from < 0) return false; // before the beginning
    int64_t want = len == 0 ? size : len;
    if (want > CONFIG_INT(CFG_MAX_BYTE_TRANSFER)) {
        f.close_now();
        error("Transfer exceeded maximum allowed number of bytes.\n");
    }
    if (from >= size) return false;
    want = std::min(want, size - from);
    out->resize(size_t(want));
    ssize_t n = pread(f.fd, out->data(), size_t(want), from);
    if (n <= 0) return false;
    out->resize(size_t(n));
    return true;
}

int write_bytes(const char *file, int start, const char *data, int len) {
    std::string p;
    if (!checked(file, "write_bytes", true, &p)) return 0;
    if (len > CONFIG_INT(CFG_MAX_BYTE_TRANSFER)) return 0;
    fd_holder f(open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    struct stat st;
    if (f.fd < 0 || fstat(f.fd, &st) < 0) return 0;
    int64_t size = st.st_size;
    int64_t at = start < 0 ? start + size : start;
    if (at < 0 || at > size) return 0;
    ssize_t n = len > 0 ? pwrite(f.fd, data, size_t(len), at) : 0;
    return f.close_now() && n > 0;
}

int file_size(const char *file) {
    std::string p;
    if (!checked(file, "file_size", false, &p)) return -1;
    struct stat st;
    if (stat(p.c_str(), &st) < 0) return -1;
    return S_ISDIR(st.st_mode) ? -2 : clamp_size(st.st_size);
}

std::string symlink_text(const std::string &target, const std::string &link_path) {
    std::vector<std::string> to = components(target), at = components(link_path);
    if (!at.empty()) at.pop_back(); // the link's own directory
    size_t common = 0;
    while (common < at.size() && common < to.size() && at[common] == to[common])
        common++;
    std::string text;
    for (size_t i = common; i < at.size(); i++)
        text += "../";
    for (size_t i = common; i < to.size(); i++) {
        text += to[i];
        if (i + 1 < to.size()) text += '/';
    }
    return text.empty() ? "." : text;
}

int do_rename(const char *from, const char *to, bool link) {
    std::string src, dst;
    if (!checked(from, "rename", true, &src) || !checked(to, "rename", true, &dst)) return 1;
    while (src.size() > 1 && src.back() == '/')
        src.pop_back();
    struct stat st;
    if (stat(dst.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Into the directory, under the source's name: a path the master
        // has not seen yet, so it is checked too.
        std::string inside = join_path(dst, last_component(src));
        if (!checked(inside.c_str(), "rename", true, &dst)) return 1;
    }
    check_source_and_target(src, dst, false, false);
    if ((link ? ::link(src.c_str(), dst.c_str()) : ::rename(src.c_str(), dst.c_str())) == 0)
        return 0;
    if (errno != EXDEV)
        error(link ? "cannot link `/%s' to `/%s'\n" : "cannot move `/%s' to `/%s'\n", src.c_str(),
              dst.c_str());
    if (link) return symlink(symlink_text(src, dst).c_str(), dst.c_str()) == 0 ? 0 : 1;
    if (!copy_across(src, dst)) return 1;
    if (unlink(src.c_str()) < 0) error("cannot remove `/%s'", src.c_str());
    return 0;
}

int copy_file(const char *from, const char *to) {
    std::string src, dst;
    if (!checked(from, "move_file", false, &src)) return -1;
    if (!checked(to, "move_file", true, &dst)) return -2;
    // Judged through symbolic links: a target that leads to the source would
    // be truncated before it is read.
    check_source_and_target(src, dst, true, true);
    fd_holder in(open(src.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (in.fd < 0 || fstat(in.fd, &st) < 0 || S_ISDIR(st.st_mode)) return -1;
    if (stat(dst.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::string inside = join_path(dst, last_component(src));
        std::string again;
        if (!checked(src.c_str(), "move_file", false, &again)) return -1;
        if (!checked(inside.c_str(), "move_file", true, &dst)) return -2;
        check_source_and_target(src, dst, true, true);
    }
    fd_holder out(open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.fd < 0) return -2;
    char block[128];
    for (;;) {
        ssize_t n = read(in.fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        if (n < 0) {
            debug_perror("copy_file: read", src.c_str());
            return -3;
        }
        if (!write_all(out.fd, block, size_t(n))) {
            debug_perror("copy_file: write", dst.c_str());
            return -3;
        }
    }
    if (!out.close_now()) {
        debug_perror("copy_file: write", dst.c_str());
        return -3;
    }
    return 1;
}

void dump_file_descriptors(outbuffer_t *out) {
    outbuf_add(out, "Fd  Device Number  Inode   Mode    Uid    Gid      Size\n");
    outbuf_add(out, "--  -------------  -----  ------  -----  -----  ----------\n");
    for (int fd = 0; fd < 64; fd++) {
        struct stat st;
        if (fstat(fd, &st) < 0) continue;
        char type = '?';
        if (S_ISDIR(st.st_mode))
            type = 'd';
        else if (S_ISCHR(st.st_mode))
            type = 'c';
        else if (S_ISBLK(st.st_mode))
            type = 'b';
        else if (S_ISREG(st.st_mode))
            type = 'f';
        else if (S_ISFIFO(st.st_mode))
            type = 'p';
        else if (S_ISLNK(st.st_mode))
            type = 'l';
        else if (S_ISSOCK(st.st_mode))
            type = 's';
        bool device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
        outbuf_addv(out, "%2d%13x%9d  %c%5o%7d%7d%12d\n", fd,
                    unsigned(device ? st.st_rdev : st.st_dev), int(st.st_ino), type,
                    unsigned(st.st_mode & 07777), int(st.st_uid), int(st.st_gid), int(st.st_size));
    }
}
