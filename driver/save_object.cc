// Object save files and the save text of single values: save_object and
// restore_object with their file protocol and messages, save_variable and
// restore_variable, and the walk over an object's saved variables.
#include "driver/save_object.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "base/scope_guard.h"
#include "compiler/program.h"
#include "base/config.h"
#include "base/debug_log.h"
#include "base/errors.h"
#include "values/object.h"
#include "driver/paths.h"
#include "interpreter/upcalls.h"
#include "driver/save_format.h"
#include "interpreter/frame.h"
#include "values/stralloc.h"

namespace {

constexpr const char *SAVE_EXTENSION = ".o";
// Longest save-file path: its temporary file is always that path and ".tmp",
// never a cut name that might be another file.
constexpr size_t MAX_SAVE_PATH = 250;
// Longest program name in a save file's first line.
constexpr size_t MAX_HEADER_NAME = 255;
// Variable names of this length or more make a line illegal.
constexpr size_t MAX_VARIABLE_NAME = 100;
// Longest text of one saved value.
constexpr size_t MAX_SAVED_TEXT = INT32_MAX;

// "x", "x.c", "x.o" and "x.o.c" all save to "x.o".
std::string save_file_name(const char *file) {
    std::string name = file;
    if (name.size() >= 2 && name.ends_with(".c")) name.resize(name.size() - 2);
    if (name.ends_with(".o")) name.resize(name.size() - 2);
    return name + SAVE_EXTENSION;
}

// The file an object was made from: its name without a clone number, ".c".
std::string program_file_name(const object_t *ob) {
    std::string name = ob->name;
    size_t hash = name.rfind('#');
    if (hash != std::string::npos) name.resize(hash);
    if (!name.ends_with(".c")) name += ".c";
    if (name.size() > MAX_HEADER_NAME) name.resize(MAX_HEADER_NAME);
    return name;
}

const char *format_kind(int code) {
    switch (code) {
    case RESTORE_ERR_STRING:
        return "string";
    case RESTORE_ERR_ARRAY:
        return "array";
    case RESTORE_ERR_MAPPING:
        return "mapping";
    case RESTORE_ERR_NUMBER:
        return "numeric";
    case RESTORE_ERR_CLASS:
        return "class";
    default:
        return "general";
    }
}

// The temporary file of a save: closed, and removed unless it was moved into
// place, on every way out.
struct temp_save {
    std::string path;
    FILE *file = nullptr;
    bool created = false;
    bool kept = false;
    ~temp_save() {
        if (file) fclose(file);
        if (created && !kept) unlink(path.c_str());
    }
};

bool write_variable_line(FILE *f, const char *name, const std::string &text) {
    return fputs(name, f) >= 0 && fputc(' ', f) != EOF &&
           fwrite(text.data(), 1, text.size(), f) == text.size() && fputc('\n', f) != EOF;
}

bool read_whole_file(const char *path, std::string *text) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char block[8192];
    while (ok) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text->append(block, size_t(n));
    }
    close(fd);
    return ok;
}

} // namespace

int find_global_variable(program_t *prog, const char *name, int *type, int check_nosave) {
    const char *shared = findstring(name);
    if (!shared) return -1; // no program has a variable of that name
    int found = -1;
    auto look = [&](uint32_t index, const char *vname, int vtype, bool saved) {
        if (found >= 0 || vname != shared || (check_nosave && !saved)) return;
        found = int(index);
        *type = vtype;
    };
    walk_variables(prog, 0, false, look);
    return found;
}

void clear_non_statics(object_t *ob) {
    auto clear = [&](uint32_t index, const char *, int, bool saved) {
        if (!saved) return;
        free_svalue(&ob->variables[index], "clear_non_statics");
        ob->variables[index] = const0u;
    };
    walk_variables(ob->prog, 0, false, clear);
}

int save_object(object_t *ob, const char *file, int save_zeros) {
    if (ob->flags & O_DESTRUCTED) return 0;
    std::string wanted = save_file_name(file);
    const char *checked = check_valid_path(wanted.c_str(), ob, "save_object", 1);
    if (!checked) error("Denied write permission in save_object().\n");
    std::string path = checked;
    temp_save tmp{path + ".tmp"};
    if (path.size() > MAX_SAVE_PATH) error("Could not open /%s for a save.\n", tmp.path.c_str());
    // A temporary file left by an earlier failure goes first; the new one is
    // made afresh, so that nothing already there (a link) is written through.
    unlink(tmp.path.c_str());
    int fd = open(tmp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
        tmp.created = true;
        tmp.file = fdopen(fd, "w");
        if (!tmp.file) close(fd);
    }
    if (!tmp.file || fprintf(tmp.file, "#/%s\n", program_file_name(ob).c_str()) < 0)
        error("Could not open /%s for a save.\n", tmp.path.c_str());
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);

    bool failed = false;
    auto save_one = [&](uint32_t index, const char *name, int, bool saved) {
        if (!saved || failed || index >= uint32_t(ob->num_variables)) return;
        const svalue_t *v = &ob->variables[index];
        size_t size = svalue_save_size(v, MAX_SAVED_TEXT);
        if (size > MAX_SAVED_TEXT) {
            debug_message("save_object: the value of %s is too large to save in /%s.\n", name,
                          path.c_str());
            failed = true;
            return;
        }
        std::string text(size - 1, '\0');
        char *end = text.data();
        save_svalue(v, &end);
        if (size_t(end - text.data()) != size - 1) fatal("Length miscalculated in save_object!");
        if (!save_zeros && text == "0") return;
        if (!write_variable_line(tmp.file, name, text)) {
            debug_perror("save_object: fprintf", nullptr);
            failed = true;
        }
    };
    walk_variables(ob->prog, 0, false, save_one);
    if (!failed && fflush(tmp.file) != 0) {
        debug_perror("save_object: fprintf", nullptr);
        failed = true;
    }
    // On the disk before it takes the save file's name: a crash then leaves
    // the old file or the new one, never a part of one.
    if (!failed && fsync(fileno(tmp.file)) != 0) {
        debug_perror("save_object", path.c_str());
        failed = true;
    }
    FILE *f = tmp.file;
    tmp.file = nullptr;
    if (fclose(f) != 0 && !failed) {
        debug_perror("save_object", path.c_str());
        failed = true;
    }
    // Failures are reported as such: the old save file is still the one there.
    if (failed) {
        debug_message("Failed to completely save file. Disk could be full.\n");
        return 0;
    }
    if (rename(tmp.path.c_str(), path.c_str()) < 0) {
        debug_perror("save_object", path.c_str());
        debug_message("Failed to rename /%s to /%s\n", tmp.path.c_str(), path.c_str());
        debug_message("Failed to save object!\n");
        return 0;
    }
    tmp.kept = true;
    return 1;
}

int restore_object(object_t *ob, const char *file, int noclear) {
    if (ob->flags & O_DESTRUCTED) return 0;
    std::string wanted = save_file_name(file);
    const char *checked = check_valid_path(wanted.c_str(), ob, "restore_object", 0);
    if (!checked) error("Denied read permission in restore_object().\n");
    std::string text;
    if (!read_whole_file(checked, &text) || text.empty()) return 0;
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);

    // ob is the current object until the end of the scope.
    object_t *saved_current = current_object;
    current_object = ob;
    scope_guard restore([saved_current] { current_object = saved_current; });
    if (!noclear) clear_non_statics(ob);
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) break; // an empty line ends the variables
        if (line[0] == '#') continue;
        size_t blank = line.find(' ');
        if (blank == std::string_view::npos || blank >= MAX_VARIABLE_NAME)
            error("restore_object(): Illegal file format.\n");
        std::string name(line.substr(0, blank));
        int type;
        int index = find_global_variable(ob->prog, name.c_str(), &type, 1);
        if (index < 0 || index >= ob->num_variables) continue;
        std::string value(line.substr(blank + 1));
        svalue_t *var = &ob->variables[index];
        int code;
        if (noclear) {
            code = safe_restore_svalue(value.c_str(), var);
        } else {
            free_svalue(var, "restore_object");
            code = restore_svalue(value.c_str(), var);
        }
        if (code)
            error("restore_object(): Illegal %s format while restoring %s.\n", format_kind(code),
                  name.c_str());
    }
    return 1;
}

char *save_variable(const svalue_t *var) {
    // The text becomes a string, so it is held to the string limit.
    size_t limit = size_t(max_string_length) + 1;
    size_t size = svalue_save_size(var, limit);
    if (size > limit) error("Maximum string length exceeded in save_variable.\n");
    char *text = int_new_string(size - 1);
    char *end = text;
    save_svalue(var, &end);
    if (size_t(end - text) != size - 1) fatal("Length miscalculated in save_variable");
    return text;
}

void restore_variable(svalue_t *var, const char *str) {
    if (int code = restore_svalue(str, var))
        error("restore_object(): Illegal %s format.\n", format_kind(code));
}
