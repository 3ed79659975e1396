// Saved compiled programs: the identities taken at start-up, where a saved
// program lives, the comparison of modification times, and writing a
// program at the end of its compile (reading one back: binary_load.cc).
#include "compiler/binaries.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/config.h"
#include "base/debug_log.h"
#include "base/resolved_path.h"
#include "compiler/binaries_internal.h"
#include "compiler/binary_image.h"
#include "interpreter/upcalls.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

int32_t driver_id;
int32_t config_id;
std::string driver_name;

// ==== Places and times ====

std::string mudlib_relative(const std::string &path) {
    std::string out;
    for (char c : path) {
        if (c == '/' && (out.empty() || out.back() == '/')) continue;
        out += c;
    }
    return out;
}

std::string binary_path(const char *name) {
    const char *dir = CONFIG_STR(CFG_SAVE_BINARIES_DIRECTORY);
    std::string path = mudlib_relative(std::string(dir ? dir : "") + "/" + name);
    if (!path.empty()) path.back() = 'b';
    return path;
}

std::string binaries_place() {
    const char *dir = CONFIG_STR(CFG_SAVE_BINARIES_DIRECTORY);
    std::string rel = mudlib_relative(dir ? dir : "");
    std::string place = resolved_path(rel.empty() ? "." : rel.c_str());
    std::string mudlib = resolved_path(".");
    // A directory holding the whole mudlib cannot be kept from scripts
    // without keeping them from every file: saved programs are off then.
    if (place.empty() || mudlib.empty() || place_within(mudlib, place)) return "";
    return place;
}

bool not_earlier(const timespec &a, const timespec &b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

int check_times(const timespec &time, const char *path) {
    struct stat st;
    if (stat(path, &st) == -1) return -1;
    return not_earlier(time, st.st_mtim) ? 1 : 0;
}

// ==== Identities ====

namespace {

// Examines path as given; else, for the configuration file (found null),
// in the configuration directory; last in the binary directory. The path
// that worked goes to *found. -1 when none did.
int do_stat(const char *path, struct stat *st, std::string *found) {
    if (stat(path, st) == 0) {
        if (found) *found = path;
        return 0;
    }
    if (!found && stat(("../etc/config.kfg/" + std::string(path)).c_str(), st) == 0) return 0;
    const char *bin = CONFIG_STR(CFG_BINARY_DIRECTORY);
    std::string joined = std::string(bin ? bin : "") + "/" + path;
    if (stat(joined.c_str(), st) == 0) {
        if (found) *found = joined;
        return 0;
    }
    return -1;
}

// The executable: where the system says it is, else as invoked.
bool find_executable(const char *argv0, struct stat *st) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        if (stat(self, st) == 0) {
            driver_name = self;
            return true;
        }
    }
    return argv0 && do_stat(argv0, st, &driver_name) == 0;
}

} // namespace

void init_binaries(int argc, char **argv) {
    struct stat st;
    if (find_executable(argc > 0 ? argv[0] : nullptr, &st)) {
        driver_id = int32_t(uint32_t(st.st_mtime));
    } else {
        // No saved program of an earlier run can be current then.
        driver_id = int32_t(uint32_t(time(nullptr)));
        debug_message("Can't find \"%s\", ignoring old binaries.\n", argc > 0 ? argv[0] : "");
        debug_message("Try invoking the driver using the full pathname.\n");
    }

    uint32_t h = 0;
    const char *config_file = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (a[0] == '-' && (a[1] == 'D' || a[1] == 'm'))
            h = (h * 2) ^ whashstr(a + 2, 32);
        else if (a[0] != '-' && !config_file)
            config_file = a;
    }
    uint32_t config_time = uint32_t(time(nullptr));
    if (config_file && do_stat(config_file, &st, nullptr) == 0)
        config_time = uint32_t(st.st_mtime);
    else if (config_file && config_file_mtime >= 0)
        // Named relative to where the driver started: the file it was read from.
        config_time = uint32_t(config_file_mtime);
    config_id = int32_t(config_time ^ (h << 16));
}

// ==== Saving ====

FILE *crdir_fopen(const char *path) {
    auto open_new = [path]() -> FILE * {
        // Made afresh: a file or link already there is never written through.
        unlink(path);
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
        if (fd < 0) return nullptr;
        FILE *f = fdopen(fd, "wb");
        if (!f) close(fd);
        return f;
    };
    if (FILE *f = open_new()) return f;
    std::string p = path;
    for (size_t slash = p.find('/', 1); slash != std::string::npos; slash = p.find('/', slash + 1)) {
        std::string dir = p.substr(0, slash);
        struct stat st;
        if (stat(dir.c_str(), &st) == 0) continue;
        if (mkdir(dir.c_str(), 0770) != 0 && errno != EEXIST) return nullptr;
    }
    return open_new();
}

namespace {

// Writes image to path through a temporary file that takes path's name
// only once it is complete and on the disk. The temporary's name is the
// process's own: drivers sharing a binaries directory never write into
// each other's.
bool write_atomically(const std::string &path, const std::string &image) {
    std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
    FILE *f = crdir_fopen(tmp.c_str());
    if (!f) return false;
    bool ok = fwrite(image.data(), 1, image.size(), f) == image.size() && fflush(f) == 0 &&
              fsync(fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

} // namespace

void save_binary(program_t *prog, const mem_block_t &includes, const mem_block_t &switch_patches) {
    std::string name = std::string("/") + prog->name;
    copy_and_push_string(name.c_str());
    if (!permission_rule_a(safe_apply_master_ob(APPLY_VALID_SAVE_BINARY, 1))) return;

    std::string place = binaries_place();
    struct stat st;
    if (place.empty() || stat(place.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;

    std::string image;
    const char *why = nullptr;
    if (!program_image(prog, driver_id, config_id, includes, switch_patches, &image, &why)) {
        if (why) debug_message("%s", why);
        return;
    }
    std::string path = binary_path(prog->name);
    if (comp_flag) debug_message(" saving binary ... ");
    if (!write_atomically(path, image)) debug_message("I/O error in save_binary.\n");
}
