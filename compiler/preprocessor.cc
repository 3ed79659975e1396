// The preprocessor: the input buffers of a compile, directive lines,
// conditional compilation, includes and their confinement to the mudlib,
// pragmas and #echo, and the start and end of every compile.
#include "compiler/preprocessor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/scope_guard.h"
#include "compiler/compile_errors.h"
#include "compiler/compile_files.h"
#include "compiler/lex.h"
#include "compiler/pp_internal.h"
#include "base/config.h"
#include "base/debug_log.h"
#include "base/xalloc.h"
#include "values/stralloc.h"

extern int yychar; // the parser's lookahead token

// Before any compile the input is an empty file, so a stray yylex ends.
static unsigned char idle_input[2] = {'\n', END_OF_BUFFER};

unsigned char *outp = idle_input + 1;
unsigned char *last_nl = idle_input + 1;

char *current_file;
int current_file_id;
int current_line;
int current_line_base;
int current_line_saved;
int total_lines;
int pragmas = DEFAULT_PRAGMAS;
int nexpands;
int incnum;

namespace {

// ===================================================================
// Input buffers
// ===================================================================

constexpr size_t FRONT_ROOM = 5000;     // room in front of new data for pushed text
constexpr size_t CHUNK = 1024;          // source is read in chunks of this size
constexpr size_t MAX_PUSH = 9990;       // one push must be shorter
constexpr size_t MAX_PENDING = 1 << 20; // unread text, pushed text included

// The buffered data of one file: [outp, end) is unread, up to last_nl it is
// complete lines, after it a partial line.
struct input_t {
    unsigned char *buf;
    size_t cap;
    unsigned char *end;
    int fd;
    bool eof;
};

input_t in;

size_t read_chunk(int fd, unsigned char *dst, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, dst + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

// Starts the buffer of a file: nothing read yet, a newline just before the
// read position so that a directive on the first line is recognised.
void new_input(int fd) {
    in.cap = FRONT_ROOM + 4 * CHUNK;
    in.buf = static_cast<unsigned char *>(xalloc(in.cap));
    in.buf[FRONT_ROOM - 1] = '\n';
    outp = in.buf + FRONT_ROOM;
    last_nl = outp - 1;
    in.end = outp;
    in.fd = fd;
    in.eof = false;
}

void free_input() {
    if (in.buf) xfree(in.buf);
    in.buf = nullptr;
    outp = last_nl = idle_input + 1;
}

// Moves the unread data (and the byte before it) so that `front` bytes lie
// before the read position and `tail` bytes of room after the data.
void relocate_input(size_t front, size_t tail) {
    size_t data = static_cast<size_t>(in.end - outp);
    ptrdiff_t nl = last_nl - outp;
    size_t need = front + data + tail + 1;
    unsigned char *nbuf = in.buf;
    if (need > in.cap || front > FRONT_ROOM) {
        size_t cap = in.cap;
        while (cap < need)
            cap *= 2;
        nbuf = static_cast<unsigned char *>(xalloc(cap));
        memcpy(nbuf + front - 1, outp - 1, data + 1);
        xfree(in.buf);
        in.buf = nbuf;
        in.cap = cap;
    } else {
        memmove(nbuf + front - 1, outp - 1, data + 1);
    }
    outp = nbuf + front;
    last_nl = outp + nl;
    in.end = outp + data;
}

// The byte 255 end mark stays in the data; the lexer stops on it.
bool at_end_mark() {
    return *outp == END_OF_BUFFER;
}

// ===================================================================
// Line state of includes and conditionals
// ===================================================================

struct incstate_s {
    incstate_s *next;
    int yyin_desc;
    int line;
    char *file;
    int file_id;
    input_t input;
    unsigned char *outp;
    unsigned char *last_nl;
};

incstate_s *inctop;

constexpr int IFSTATE_SEEKING = 1;
constexpr int IFSTATE_TAKEN = 2;

struct ifstate_s {
    ifstate_s *next;
    int state;
};

ifstate_s *iftop;

void push_if(int state) {
    auto *p = static_cast<ifstate_s *>(xalloc(sizeof(ifstate_s)));
    p->next = iftop;
    p->state = state;
    iftop = p;
}

void pop_if() {
    ifstate_s *p = iftop;
    iftop = p->next;
    xfree(p);
}

void drop_ifs() {
    while (iftop)
        pop_if();
}

// ===================================================================
// Messages
// ===================================================================

// Errors of the global include file end the compile and have no excerpt.
bool in_global_include;

void include_error(const char *msg) {
    if (!in_global_include) {
        yyerror(msg);
        return;
    }
    int saved = pragmas;
    pragmas &= ~PRAGMA_ERROR_CONTEXT;
    lexerror(msg);
    pragmas = saved;
}

} // namespace

// ===================================================================
// Reading and pushing back
// ===================================================================

void refill_buffer() {
    if (in.eof || !in.buf) {
        // Everything, end mark included, is buffered already.
        if (outp > last_nl) outp = last_nl;
        return;
    }
    // The partial line after last_nl is shorter than a chunk; up to two
    // chunks more are read to find the end of a long line.
    relocate_input(FRONT_ROOM, 2 * CHUNK + 1);
    for (;;) {
        size_t n = read_chunk(in.fd, in.end, CHUNK);
        unsigned char *chunk = in.end;
        in.end += n;
        if (n < CHUNK) {
            *in.end = END_OF_BUFFER;
            last_nl = in.end++;
            in.eof = true;
            return;
        }
        if (auto *nl = static_cast<unsigned char *>(memrchr(chunk, '\n', n))) {
            last_nl = nl;
            return;
        }
        if (static_cast<size_t>(in.end - outp) >= 2 * CHUNK) {
            lexerror("Line too long.");
            in.end[-1] = '\n';
            last_nl = in.end - 1;
            return;
        }
    }
}

void add_input(const char *text, size_t len) {
    if (len >= MAX_PUSH || static_cast<size_t>(in.end - outp) + len > MAX_PENDING || !in.buf) {
        lexerror("Macro expansion buffer overflow");
        return;
    }
    if (static_cast<size_t>(outp - in.buf) < len + 1) relocate_input(len + FRONT_ROOM, CHUNK);
    outp -= len;
    memcpy(outp, text, len);
}

void add_input(const char *text) {
    add_input(text, strlen(text));
}

void skip_comment() {
    for (;;) {
        unsigned char c = *outp++;
        if (c == '*' && *outp == '/') {
            outp++;
            return;
        }
        if (c == '/' && *outp == '*') yywarn("/* found in comment.");
        if (c == '\n') {
            count_newline();
        } else if (c == END_OF_BUFFER) {
            outp--;
            lexerror("End of file in a comment");
            return;
        }
    }
}

void skip_line() {
    while (*outp != '\n' && *outp != END_OF_BUFFER)
        outp++;
}

void count_newline() {
    nexpands = 0;
    current_line++;
    total_lines++;
    if (outp > last_nl) refill_buffer();
}

std::string first_word(const char *arg) {
    const char *p = arg;
    while (*p && !is_blank(static_cast<unsigned char>(*p)))
        p++;
    return std::string(arg, p);
}

namespace {

// ===================================================================
// Conditional compilation
// ===================================================================

// Reads the directive word at p (after "#" and blanks).
std::string_view directive_word(const unsigned char *p) {
    while (is_blank(*p))
        p++;
    const unsigned char *w = p;
    while (is_ident_char(*p))
        p++;
    return {reinterpret_cast<const char *>(w), static_cast<size_t>(p - w)};
}

// Skips lines up to the #else, #elif or #endif of the current level and
// leaves the read position at its "#".
void skip_to_else() {
    // The directive's own newline is counted when it is put back; count it
    // meanwhile so that messages of the skip name the right line.
    current_line++;
    scope_guard restore([] { current_line--; });
    int level = 0;
    for (;;) {
        if (at_end_mark()) {
            lexerror("Unexpected end of file while looking for #endif");
            return;
        }
        if (*outp == '#') {
            std::string_view w = directive_word(outp + 1);
            if (w == "if" || w == "ifdef" || w == "ifndef") {
                level++;
            } else if (w == "endif") {
                if (level == 0) return;
                level--;
            } else if ((w == "else" || w == "elif") && level == 0) {
                return;
            }
        }
        skip_line();
        if (*outp == '\n') {
            outp++;
            count_newline();
        }
    }
}

void open_condition(bool cond) {
    push_if(cond ? IFSTATE_TAKEN : IFSTATE_SEEKING);
    if (!cond) skip_to_else();
}

void handle_elif(const char *arg) {
    if (!iftop) {
        lexerror("Unexpected #elif");
        return;
    }
    if (iftop->state == IFSTATE_SEEKING) {
        pop_if();
        open_condition(eval_condition(arg, true));
    } else {
        skip_to_else();
    }
}

void handle_else() {
    if (!iftop) {
        lexerror("Unexpected #else");
        return;
    }
    if (iftop->state == IFSTATE_SEEKING)
        iftop->state = IFSTATE_TAKEN;
    else
        skip_to_else();
}

void handle_endif() {
    if (!iftop) {
        lexerror("Unexpected #endif");
        return;
    }
    pop_if();
}

// ===================================================================
// #include
// ===================================================================

std::vector<char *> inc_list; // shared strings

// The driver's path rule for files below the mudlib: no leading "/", no "#",
// no ".." component and no "." component followed by "/".
bool path_is_legal(std::string_view p) {
    if (!p.empty() && p[0] == '/') return false;
    if (p.find('#') != std::string_view::npos) return false;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view comp = p.substr(i, j - i);
        if (comp == "..") return false;
        if (comp == "." && j < p.size()) return false;
        i = j + 1;
    }
    return true;
}

// Appends the components of name to path: empty and "." components are
// dropped, so repeated "/" collapse, and each ".." removes the last
// directory. A ".." at the top would leave the mudlib: then the path becomes
// empty, which never opens.
bool append_components(std::string &path, std::string_view name) {
    size_t i = 0;
    while (i <= name.size()) {
        size_t j = name.find('/', i);
        if (j == std::string_view::npos) j = name.size();
        std::string_view comp = name.substr(i, j - i);
        if (comp == "..") {
            if (path.empty()) return false;
            size_t slash = path.rfind('/');
            path.erase(slash == std::string::npos ? 0 : slash);
        } else if (!comp.empty() && comp != ".") {
            if (!path.empty()) path += '/';
            path += comp;
        }
        i = j + 1;
    }
    return true;
}

// Opens a regular file for reading without blocking on special files.
int open_include(const std::string &path) {
    if (path.empty() || !path_is_legal(path)) return -1;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

void start_include(int fd, const std::string &path) {
    // The global include file comes before the main file's first line: the
    // main file resumes at line 0, and the newline put back at the end of
    // the include makes its first line line 1.
    if (in_global_include) current_line = 0;
    int lines = current_line - current_line_saved;
    if (lines > 0) save_file_info(current_file_id, lines);
    current_line_base += current_line;

    auto *st = static_cast<incstate_s *>(xalloc(sizeof(incstate_s)));
    st->next = inctop;
    st->yyin_desc = in.fd;
    st->line = current_line;
    st->file = current_file;
    st->file_id = current_file_id;
    st->input = in;
    st->outp = outp;
    st->last_nl = last_nl;
    inctop = st;
    incnum++;

    current_file = make_shared_string(path.c_str());
    current_file_id = add_program_file(current_file, 0);
    current_line = 1;
    current_line_saved = 0;
    new_input(fd);
    refill_buffer();
}

void end_include() {
    close(in.fd);
    save_file_info(current_file_id, current_line - current_line_saved);
    int consumed = current_line_base + current_line;
    free_string(current_file);
    nexpands = 0;
    free_input();

    incstate_s *st = inctop;
    inctop = st->next;
    incnum--;
    in = st->input;
    outp = st->outp;
    last_nl = st->last_nl;
    current_file = st->file;
    current_file_id = st->file_id;
    current_line = st->line;
    current_line_saved = st->line;
    current_line_base = consumed - st->line;
    xfree(st);

    if (outp > last_nl) refill_buffer();
    add_input("\n");
}

// Returns true when the include was opened (its input is current now).
bool handle_include(const char *arg) {
    std::string macro_text;
    const char *p = arg;
    if (*p != '"' && *p != '<') {
        std::string name;
        while (is_ident_char(static_cast<unsigned char>(*p)))
            name += *p++;
        defn_t *d = name.empty() ? nullptr : lookup_define(name.c_str());
        if (d && d->nargs == -1) {
            macro_text = d->exps;
            p = macro_text.c_str();
            while (is_blank(static_cast<unsigned char>(*p)))
                p++;
        }
        if (*p != '"' && *p != '<') {
            include_error("Missing leading \" or < in #include");
            return false;
        }
    }
    char close_char = *p == '"' ? '"' : '>';
    bool quoted = *p == '"';
    const char *rest = p + 1;
    if (strlen(rest) >= 925) {
        include_error("Include name too long.");
        return false;
    }
    const char *end = strchr(rest, close_char);
    if (!end) {
        include_error("Missing trailing \" or > in #include");
        return false;
    }
    std::string name(rest, end);
    if (incnum >= MAX_INCLUDE_DEPTH) {
        include_error("Maximum include depth exceeded.");
        return false;
    }
    char msg[1100];
    // Includes stay inside the mudlib: ".." never climbs above its top, and
    // every resolved path passes the driver's path rule.
    int fd = -1;
    std::string path;
    if (quoted) {
        if (name[0] != '/' && current_file) {
            std::string_view dir = current_file;
            size_t slash = dir.rfind('/');
            dir = slash == std::string_view::npos ? std::string_view() : dir.substr(0, slash);
            append_components(path, dir);
        }
        if (append_components(path, name)) fd = open_include(path);
    }
    for (size_t i = 0; fd < 0 && i < inc_list.size(); i++) {
        path.clear();
        if (append_components(path, inc_list[i]) && append_components(path, name))
            fd = open_include(path);
    }
    if (fd < 0) {
        snprintf(msg, sizeof msg, "Cannot #include %s", name.c_str());
        include_error(msg);
        return false;
    }
    start_include(fd, path);
    return true;
}

// ===================================================================
// #pragma, #echo
// ===================================================================

struct pragma_def_t {
    const char *name;
    int value;
};
constexpr pragma_def_t our_pragmas[] = {
    {"strict_types", PRAGMA_STRICT_TYPES}, {"save_types", PRAGMA_SAVE_TYPES},
    {"save_binary", PRAGMA_SAVE_BINARY},   {"warnings", PRAGMA_WARNINGS},
    {"optimize", PRAGMA_OPTIMIZE},         {"show_error_context", PRAGMA_ERROR_CONTEXT},
};

void handle_pragma(const char *arg) {
    bool no = strncmp(arg, "no_", 3) == 0;
    const char *name = no ? arg + 3 : arg;
    for (const auto &pr : our_pragmas) {
        if (strcmp(name, pr.name) == 0) {
            if (no)
                pragmas &= ~pr.value;
            else
                pragmas |= pr.value;
            return;
        }
    }
    yywarn("Unknown #pragma, ignored.");
}

// The text goes to the debug log as data, with control characters escaped so
// that a compiled file cannot forge log lines or terminal sequences.
void handle_echo(const char *arg) {
    std::string text;
    for (const char *p = arg; *p; p++) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            text += buf;
        } else {
            text += static_cast<char>(c);
        }
    }
    debug_message("%s\n", text.c_str());
}

} // namespace

// ===================================================================
// Directive lines
// ===================================================================

void handle_directive() {
    char line[MAXLINE];
    int len = 0;
    bool too_long = false, quote = false;
    while (is_blank(*outp))
        outp++;
    for (;;) {
        unsigned char c = *outp;
        if (c == '\n') {
            outp++;
            break;
        }
        if (c == END_OF_BUFFER) break;
        if (!quote && c == '/' && outp[1] == '*') {
            outp += 2;
            skip_comment();
            if (lex_fatal) return;
            continue;
        }
        if (!quote && c == '/' && outp[1] == '/') {
            skip_line();
            continue;
        }
        outp++;
        if (c == '"') quote = !quote;
        if (len < MAX_TOKEN_TEXT)
            line[len++] = static_cast<char>(c);
        else
            too_long = true;
        if (quote && c == '\\' && *outp != '\n' && *outp != END_OF_BUFFER) {
            c = *outp++;
            if (len < MAX_TOKEN_TEXT)
                line[len++] = static_cast<char>(c);
            else
                too_long = true;
        }
    }
    line[len] = 0;
    if (too_long) {
        lexerror("Line too long");
        return;
    }
    if (outp > last_nl) refill_buffer();

    char *p = line;
    while (is_ident_char(static_cast<unsigned char>(*p)))
        p++;
    std::string word(line, p);
    while (is_blank(static_cast<unsigned char>(*p)))
        p++;
    const char *arg = p;

    if (word == "include") {
        if (handle_include(arg)) return; // the include's end puts the newline back
    } else if (word == "define") {
        handle_define(arg);
    } else if (word == "undef") {
        handle_undef(arg);
    } else if (word == "if") {
        open_condition(eval_condition(arg, false));
    } else if (word == "ifdef" || word == "ifndef") {
        std::string name = first_word(arg);
        if (name.empty())
            lexerror("Illegal # command");
        else
            open_condition((lookup_define(name.c_str()) != nullptr) == (word == "ifdef"));
    } else if (word == "elif") {
        handle_elif(arg);
    } else if (word == "else") {
        handle_else();
    } else if (word == "endif") {
        handle_endif();
    } else if (word == "echo") {
        handle_echo(arg);
    } else if (word == "error" || word == "warn") {
        std::string msg = arg;
        msg += '\n';
        if (word == "error")
            yyerror(msg.c_str());
        else
            yywarn(msg.c_str());
    } else if (word == "pragma") {
        handle_pragma(arg);
    } else if (word == "breakpoint") {
        // nothing
    } else {
        yyerror("Unrecognised # directive");
    }
    if (lex_fatal) return;
    if (outp > last_nl) refill_buffer();
    add_input("\n");
}

int end_of_input() {
    if (inctop) {
        end_include();
        return 1;
    }
    if (iftop) {
        yyerror(iftop->state == IFSTATE_TAKEN ? "Missing #endif" : "Missing #else/#elif");
        drop_ifs();
    }
    return 0;
}

// ===================================================================
// Compile lifecycle
// ===================================================================

namespace {

// Input left open by a compile that never reached end_new_file: its
// descriptors are closed and its buffers freed.
void discard_stale_input() {
    while (inctop) {
        close(in.fd);
        free_input();
        incstate_s *st = inctop;
        inctop = st->next;
        in = st->input;
        xfree(st);
    }
    free_input();
}

} // namespace

void start_new_file(int fd) {
    discard_stale_input();
    begin_file_macros(current_file);

    lex_fatal = 0;
    clear_function_contexts();
    drop_ifs();
    new_input(fd);

    pragmas = DEFAULT_PRAGMAS;
    nexpands = 0;
    incnum = 0;
    current_line_base = 0;
    current_line_saved = 0;
    current_line = 1;
    total_lines = 0;

    const char *global = CONFIG_STR(CFG_GLOBAL_INCLUDE_FILE);
    if (global && *global) {
        in_global_include = true;
        bool opened = handle_include(global);
        in_global_include = false;
        if (opened) return;
    }
    refill_buffer();
}

void end_new_file() {
    while (inctop) {
        close(in.fd);
        free_input();
        if (current_file) free_string(current_file);
        incstate_s *st = inctop;
        inctop = st->next;
        in = st->input;
        current_file = st->file;
        current_file_id = st->file_id;
        current_line = st->line;
        xfree(st);
    }
    free_input();
    in.fd = -1;
    incnum = 0;
    drop_ifs();
    end_file_macros();
    in_global_include = false;
}

const char *main_file_name() {
    if (!inctop) return current_file;
    incstate_s *p = inctop;
    while (p->next)
        p = p->next;
    return p->file;
}

const char *show_error_context() {
    static char buf[64];
    if (*outp == END_OF_BUFFER || outp[-1] == END_OF_BUFFER) return " at the end of the file\n";
    strcpy(buf, yychar == 0 ? " around " : " before ");
    size_t len = strlen(buf);
    const unsigned char *p = outp;
    int n = 0;
    while (n < 20 && *p != '\n' && *p != END_OF_BUFFER && *p != 0)
        buf[len + n++] = static_cast<char>(*p++);
    buf[len + n] = 0;
    if (n == 0) strcat(buf, *p == END_OF_BUFFER ? "the end of file" : "the end of line");
    strcat(buf, "\n");
    return buf;
}

// ===================================================================
// Start-up: the include path
// ===================================================================

void set_inc_list(char *list) {
    if (!list) {
        fprintf(stderr, "The config string 'include dirs' must bet set.\n");
        fprintf(stderr, "It should contain a list of all directories to be searched\n");
        fprintf(stderr, "for include files, separated by a ':'.\n");
        exit(-1);
    }
    for (char *s : inc_list)
        free_string(s);
    inc_list.clear();
    std::string_view rest = list;
    for (;;) {
        size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (!dir.empty() && dir[0] == '/') dir.erase(0, 1);
        if (!path_is_legal(dir)) {
            fprintf(stderr, "'include dirs' must give paths without any '..'\n");
            exit(-1);
        }
        inc_list.push_back(make_shared_string(dir.c_str()));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
}
