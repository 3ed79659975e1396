// The debug log.
#include "base/debug_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/config.h"

namespace {

FILE *debug_log; // null until start_debug_log

[[noreturn]] void cannot_open_log(const char *path) {
    perror(path);
    abort();
}

bool is_escaped(unsigned char c) {
    return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f;
}

} // namespace

void write_escaped(FILE *f, const char *text, size_t len) {
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
        if (!is_escaped(static_cast<unsigned char>(text[i]))) continue;
        fwrite(text + start, 1, i - start, f);
        fprintf(f, "\\x%02x", static_cast<unsigned char>(text[i]));
        start = i + 1;
    }
    fwrite(text + start, 1, len - start, f);
    fflush(f);
}

bool make_debug_log_path(char (&buf)[DEBUG_LOG_PATH_MAX + 1]) {
    const char *dir = CONFIG_STR(CFG_LOG_DIRECTORY);
    const char *file = CONFIG_STR(CFG_DEBUG_LOG_FILE);
    std::string path = dir ? dir : "";
    path += '/';
    path += file && *file ? file : "debug.log";
    // Relative to the mudlib directory, whatever the configuration says.
    path.erase(0, path.find_first_not_of('/'));
    if (path.size() > DEBUG_LOG_PATH_MAX) return false;
    memcpy(buf, path.c_str(), path.size() + 1);
    return true;
}

void start_debug_log() {
    char path[DEBUG_LOG_PATH_MAX + 1];
    if (!make_debug_log_path(path)) {
        fprintf(stderr, "The debug log path is longer than %zu characters.\n", DEBUG_LOG_PATH_MAX);
        exit(-1);
    }
    // Never through a symbolic link, never a device or a pipe: the file is
    // truncated, and a link placed there must not truncate its target. A new
    // log is readable by the driver's user alone: errors carry what users
    // typed.
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) cannot_open_log(path);
    struct stat st;
    if (fstat(fd, &st) != 0) cannot_open_log(path);
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        cannot_open_log(path);
    }
    if (ftruncate(fd, 0) != 0) cannot_open_log(path);
    fcntl(fd, F_SETFL, O_APPEND);
    debug_log = fdopen(fd, "a");
    if (!debug_log) cannot_open_log(path);
}

void debug_message(const char *fmt, ...) {
    char small[2048];
    char *text = small;
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n < 0) n = 0;
    size_t len = static_cast<size_t>(n);
    if (len >= sizeof small) {
        // Plain malloc: the allocator's own failure path logs through here.
        if (char *big = static_cast<char *>(malloc(len + 1))) {
            vsnprintf(big, len + 1, fmt, again);
            text = big;
        } else {
            len = sizeof small - 1;
        }
    }
    va_end(again);
    if (debug_log) write_escaped(debug_log, text, len);
    write_escaped(stderr, text, len);
    if (text != small) free(text);
}

void debug_perror(const char *what, const char *file) {
    const char *why = strerror(errno);
    if (file)
        debug_message("System Error: %s:%s:%s\n", what, file, why);
    else
        debug_message("System Error: %s:%s\n", what, why);
}
