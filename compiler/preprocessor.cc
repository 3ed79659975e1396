// The preprocessor: input buffers, directives, macros and their expansion,
// conditional compilation with the #if evaluator, includes, pragmas, text
// blocks, token pasting and the predefined macros.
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

#include "compiler/compile_errors.h"
#include "compiler/compile_files.h"
#include "compiler/efun_table.h"
#include "compiler/ident_table.h"
#include "compiler/lex.h"
#include "compiler/scratchpad.h"
#include "driver/config.h"
#include "driver/debug_log.h"
#include "driver/errors.h"
#include "driver/startup.h"
#include "driver/xalloc.h"
#include "grammar.tab.h"
#include "interpreter/stralloc.h"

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

constexpr size_t FRONT_ROOM = 5000; // room in front of new data for pushed text
constexpr size_t CHUNK = 1024;      // source is read in chunks of this size
constexpr size_t MAX_PUSH = 9990;   // one push must be shorter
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
        while (cap < need) cap *= 2;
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
bool at_end_mark() { return *outp == END_OF_BUFFER; }

// A newline read outside the lexer's own loop: count it and refill when it
// was the last one buffered.
void count_newline() {
    nexpands = 0;
    current_line++;
    total_lines++;
    if (outp > last_nl) refill_buffer();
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
    while (iftop) pop_if();
}

// ===================================================================
// Macro table
// ===================================================================

constexpr int DEFHASH = 64;
defn_t *defns[DEFHASH];
bool defines_pending; // the current file's macros must be freed

inline int defn_bucket(const char *name) { return whashstr(name, 10) & (DEFHASH - 1); }

char *copy_text(std::string_view s) {
    auto *p = static_cast<char *>(xalloc(s.size() + 1));
    if (!s.empty()) memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
    return p;
}

defn_t *new_defn(std::string_view name, int nargs, std::string_view exps, int flags) {
    auto *d = static_cast<defn_t *>(xalloc(sizeof(defn_t)));
    d->name = copy_text(name);
    d->exps = copy_text(exps);
    d->flags = flags;
    d->nargs = nargs;
    int b = defn_bucket(d->name);
    d->next = defns[b];
    defns[b] = d;
    return d;
}

void set_body(defn_t *d, int nargs, std::string_view exps) {
    xfree(d->exps);
    d->exps = copy_text(exps);
    d->nargs = nargs;
}

void free_defines() {
    for (auto &bucket : defns) {
        defn_t **pp = &bucket;
        while (defn_t *d = *pp) {
            if (d->flags & DEFN_PREDEFINED) {
                d->flags &= ~DEFN_UNDEFINED;
                pp = &d->next;
                continue;
            }
            *pp = d->next;
            xfree(d->name);
            xfree(d->exps);
            xfree(d);
        }
    }
    nexpands = 0;
}

std::string_view trim(std::string_view s) {
    auto white = [](unsigned char c) { return is_blank(c) || c == '\n'; };
    while (!s.empty() && white(s.front())) s.remove_prefix(1);
    while (!s.empty() && white(s.back())) s.remove_suffix(1);
    return s;
}

// ===================================================================
// Messages
// ===================================================================

void warnf(const char *fmt, const char *arg) {
    char buf[1200];
    snprintf(buf, sizeof buf, fmt, arg);
    yywarn(buf);
}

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

// ===================================================================
// Token pasting and the names being expanded
// ===================================================================

constexpr size_t MAX_PASTED = 1024;
std::string partial;
std::vector<std::string> expands;

bool being_expanded(std::string_view name) {
    for (const auto &e : expands)
        if (e == name) return true;
    return false;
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

void add_input(const char *text) { add_input(text, strlen(text)); }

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
    while (*outp != '\n' && *outp != END_OF_BUFFER) outp++;
}

// ===================================================================
// Macro expansion
// ===================================================================

namespace {

// Reads the arguments of a macro call from the input. Comments are skipped,
// blank runs outside quotes become one blank, and a newline counts as one.
bool extract_args(std::vector<std::string> &args) {
    for (;;) {
        unsigned char c = *outp;
        if (is_blank(c)) {
            outp++;
        } else if (c == '\n') {
            outp++;
            count_newline();
        } else if (c == '/' && outp[1] == '*') {
            outp += 2;
            skip_comment();
            if (lex_fatal) return false;
        } else if (c == '/' && outp[1] == '/') {
            skip_line();
        } else {
            break;
        }
    }
    if (*outp != '(') {
        yyerror("Missing '(' in macro call");
        return false;
    }
    outp++;
    size_t total = 0;
    int level = 0;
    bool blank = false;
    std::string cur;
    bool any = false; // a separator or a character was seen
    auto put = [&](char ch) {
        if (blank && !cur.empty()) cur += ' ';
        blank = false;
        cur += ch;
        any = true;
        return ++total < 9975;
    };
    for (;;) {
        unsigned char c = *outp;
        if (c == END_OF_BUFFER || c == 0) {
            lexerror("Unexpected end of file");
            return false;
        }
        outp++;
        if (c == '\n') {
            count_newline();
            blank = true;
            continue;
        }
        if (is_blank(c)) {
            blank = true;
            continue;
        }
        if (c == '/' && *outp == '*') {
            outp++;
            skip_comment();
            if (lex_fatal) return false;
            blank = true;
            continue;
        }
        if (c == '/' && *outp == '/') {
            skip_line();
            continue;
        }
        if (c == '"' || c == '\'') {
            if (!put(static_cast<char>(c))) break;
            for (;;) {
                unsigned char q = *outp;
                if (q == END_OF_BUFFER || q == 0) {
                    lexerror("Unexpected end of file");
                    return false;
                }
                if (q == '\n') {
                    lexerror("Newline in string");
                    return false;
                }
                outp++;
                cur += static_cast<char>(q);
                if (++total >= 9975) break;
                if (q == c) break;
                if (q == '\\' && *outp != '\n' && *outp != END_OF_BUFFER && *outp != 0) {
                    cur += static_cast<char>(*outp++);
                    ++total;
                }
            }
            if (total >= 9975) break;
            continue;
        }
        if (c == '(') {
            level++;
        } else if (c == ')' || (c == ',' && level == 0)) {
            if (c == ')' && level > 0) {
                level--;
            } else {
                if (c == ')' && !any && args.empty()) return true; // "()": no arguments
                if (args.size() >= MAX_MACRO_ARGS + 1) {
                    lexerror("Maximum macro argument count exceeded");
                    return false;
                }
                args.push_back(std::move(cur));
                cur.clear();
                blank = false;
                any = true;
                if (c == ')') return true;
                continue;
            }
        }
        if (!put(static_cast<char>(c))) break;
    }
    lexerror("Macro argument overflow");
    return false;
}

bool is_identifier(std::string_view s) {
    if (s.empty() || !is_ident_start(static_cast<unsigned char>(s[0]))) return false;
    for (char ch : s)
        if (!is_ident_char(static_cast<unsigned char>(ch))) return false;
    return true;
}

bool count_expansion() {
    if (nexpands >= MAX_EXPANSIONS_PER_LINE) {
        lexerror("Too many macro expansions");
        return false;
    }
    nexpands++;
    return true;
}

// An argument that as a whole names a macro without parameter list becomes
// that macro's body, again and again while the result is such a name; the
// names being expanded are never expanded again, and the chain is cut at a
// fixed depth so that crafted headers cannot exhaust memory or the stack.
bool expand_argument(const std::string &arg, std::string &out) {
    std::string text = arg;
    size_t pushed = 0;
    bool ok = true;
    while (is_identifier(text) && !being_expanded(text)) {
        defn_t *d = lookup_define(text.c_str());
        if (!d || d->nargs != -1) break;
        if (pushed >= MAX_MACRO_NESTING) {
            lexerror("Too many macro expansions");
            ok = false;
            break;
        }
        if (!count_expansion()) {
            ok = false;
            break;
        }
        expands.push_back(text);
        pushed++;
        text = d->exps;
    }
    expands.resize(expands.size() - pushed);
    out += text;
    return ok;
}

void stringify(const std::string &arg, std::string &out) {
    out += '"';
    for (size_t i = 0; i < arg.size(); i++) {
        char ch = arg[i];
        if (ch == '"') {
            out += "\\\"";
        } else if (ch == '\\' && i + 1 < arg.size()) {
            out += ch;
            out += arg[++i];
        } else {
            out += ch;
        }
    }
    out += '"';
}

inline bool is_mark(const char *p) { return p[0] == '@' && p[1] >= 'A' && p[1] < 'A' + MAX_MACRO_ARGS; }

// Skips optional blanks, "##" and optional blanks; null when there is none.
const char *skip_paste(const char *p) {
    const char *q = p;
    while (is_blank(static_cast<unsigned char>(*q))) q++;
    if (q[0] != '#' || q[1] != '#') return nullptr;
    q += 2;
    while (is_blank(static_cast<unsigned char>(*q))) q++;
    return q;
}

// Builds the expansion of a macro with arguments into out.
bool substitute(const defn_t *d, const std::vector<std::string> &args, std::string &out) {
    const char *p = d->exps;
    auto arg_of = [&](const char *mark) -> const std::string & { return args[mark[1] - 'A']; };
    while (*p) {
        if (out.size() >= 10000) break;
        if (p[0] == '@' && p[1] == '@') {
            out += '@';
            p += 2;
        } else if (is_mark(p)) {
            if (!expand_argument(arg_of(p), out)) return false;
            p += 2;
            // Both sides of "##" are parameters: the second joins unexpanded.
            while (const char *q = skip_paste(p)) {
                if (!is_mark(q)) break;
                out += arg_of(q);
                p = q + 2;
            }
            continue;
        } else if (p[0] == '#' && is_mark(p + 1) && (p == d->exps || p[-1] != '#')) {
            stringify(arg_of(p + 1), out);
            p += 3;
            continue;
        } else {
            out += *p++;
        }
        // After a plain character, "##" joins the text on both sides; a
        // parameter directly after it is inserted without expansion.
        if (const char *q = skip_paste(p)) {
            p = q;
            if (is_mark(p)) {
                out += arg_of(p);
                p += 2;
            }
        }
    }
    if (out.size() >= 10000) {
        lexerror("Macro expansion overflow");
        return false;
    }
    return true;
}

} // namespace

defn_t *lookup_definition(const char *name) {
    for (defn_t *d = defns[defn_bucket(name)]; d; d = d->next)
        if (strcmp(d->name, name) == 0) return d;
    return nullptr;
}

defn_t *lookup_define(const char *name) {
    defn_t *d = lookup_definition(name);
    return d && !(d->flags & DEFN_UNDEFINED) ? d : nullptr;
}

void add_define(const char *name, int nargs, const char *exps) {
    std::string_view body = trim(exps);
    if (body.substr(0, 2) == "##") {
        yyerror("'##' at start of macro definition");
        return;
    }
    if (body.size() >= 3 && body.substr(body.size() - 2) == "##") {
        yyerror("'##' at end of macro definition");
        return;
    }
    defn_t *d = lookup_definition(name);
    if (!d) {
        new_defn(name, nargs, body, 0);
        return;
    }
    if (d->flags & DEFN_UNDEFINED) {
        set_body(d, nargs, body);
        d->flags = 0;
        return;
    }
    if (d->flags & DEFN_PREDEFINED) {
        yyerror("Illegal to redefine predefined value.");
        return;
    }
    if (d->nargs == nargs && body == d->exps) return;
    warnf("redefinition of #define %s\n", name);
    set_body(d, nargs, body);
}

int expand_define() {
    std::string name = yytext;
    if (being_expanded(name)) return 0;
    defn_t *d = lookup_define(name.c_str());
    if (!d) return 0;
    if (!count_expansion()) return 0;
    std::string result;
    bool ok;
    expands.push_back(name);
    if (d->nargs < 0) {
        result = d->exps;
        ok = true;
    } else {
        std::vector<std::string> args;
        ok = extract_args(args);
        if (ok && static_cast<int>(args.size()) != d->nargs) {
            yyerror("Wrong number of macro arguments");
            ok = false;
        }
        if (ok) {
            if (d->nargs == 0)
                result = d->exps;
            else
                ok = substitute(d, args, result);
        }
    }
    expands.pop_back();
    if (ok) add_input(result.data(), result.size());
    return 1;
}

// ===================================================================
// #if expressions
// ===================================================================

namespace {

// A lexical error inside the expression: stop evaluating.
bool cond_failed;

void cond_lexerror(const char *msg) {
    if (!cond_failed) lexerror(msg);
    cond_failed = true;
}

// The next character of the expression, with identifiers replaced: defined()
// and efun_defined() by " 1 " or " 0 ", macros by their expansion, other
// names by " 0 ". The zero byte that ends the expression is not consumed.
int exgetc() {
    for (;;) {
        unsigned char c = *outp;
        if (c == 0 || c == END_OF_BUFFER || cond_failed || lex_fatal) return 0;
        if (!is_ident_start(c)) {
            outp++;
            return c;
        }
        int len = 0;
        while (is_ident_char(*outp) && len < MAX_TOKEN_TEXT) yytext[len++] = static_cast<char>(*outp++);
        yytext[len] = 0;
        bool is_defined = strcmp(yytext, "defined") == 0;
        if (is_defined || strcmp(yytext, "efun_defined") == 0) {
            while (is_blank(*outp)) outp++;
            bool paren = *outp == '(';
            if (paren)
                outp++;
            else
                yyerror("Missing ( in defined");
            while (is_blank(*outp)) outp++;
            std::string name;
            while (is_ident_char(*outp)) name += static_cast<char>(*outp++);
            while (is_blank(*outp)) outp++;
            if (paren) {
                if (*outp == ')')
                    outp++;
                else
                    yyerror("Missing ) in defined");
            }
            bool yes;
            if (is_defined) {
                yes = lookup_define(name.c_str()) != nullptr;
            } else {
                ident_hash_elem_t *ihe = lookup_ident(name.c_str());
                yes = ihe && ihe->dn.efun_num >= 0;
            }
            add_input(yes ? " 1 " : " 0 ");
            continue;
        }
        if (!expand_define()) add_input(" 0 ");
    }
}

int next_nonblank() {
    for (;;) {
        int c = exgetc();
        if (c != ' ' && c != '\n' && !(c > 0 && is_blank(static_cast<unsigned char>(c)))) return c;
    }
}

inline void unget(int c) {
    if (c) outp--;
}

enum cond_op { OP_NONE, OP_MUL, OP_DIV, OP_MOD, OP_ADD, OP_SUB, OP_LSH, OP_RSH, OP_LT, OP_LE, OP_GT, OP_GE,
               OP_EQ, OP_NE, OP_AND, OP_XOR, OP_OR, OP_LAND, OP_LOR, OP_COND };

constexpr int op_priority(cond_op op) {
    switch (op) {
    case OP_MUL: case OP_DIV: case OP_MOD: return 11;
    case OP_ADD: case OP_SUB: return 10;
    case OP_LSH: case OP_RSH: return 9;
    case OP_LT: case OP_LE: case OP_GT: case OP_GE: return 8;
    case OP_EQ: case OP_NE: return 7;
    case OP_AND: return 6;
    case OP_XOR: return 5;
    case OP_OR: return 4;
    case OP_LAND: return 3;
    case OP_LOR: return 2;
    case OP_COND: return 1;
    default: return 0;
    }
}

// Reads a binary operator; len is the number of its characters.
cond_op read_operator(int &len) {
    int c = next_nonblank();
    len = 1;
    auto second = [&](unsigned char want) {
        if (*outp != want) return false;
        outp++;
        len = 2;
        return true;
    };
    switch (c) {
    case '*': return OP_MUL;
    case '/': return OP_DIV;
    case '%': return OP_MOD;
    case '+': return OP_ADD;
    case '-': return OP_SUB;
    case '<': return second('<') ? OP_LSH : second('=') ? OP_LE : OP_LT;
    case '>': return second('>') ? OP_RSH : second('=') ? OP_GE : OP_GT;
    case '=':
        if (second('=')) return OP_EQ;
        cond_lexerror("illegal operator use in #if");
        return OP_NONE;
    case '!':
        if (second('=')) return OP_NE;
        cond_lexerror("illegal operator use in #if");
        return OP_NONE;
    case '~':
        cond_lexerror("illegal operator use in #if");
        return OP_NONE;
    case '&': return second('&') ? OP_LAND : OP_AND;
    case '^': return OP_XOR;
    case '|': return second('|') ? OP_LOR : OP_OR;
    case '?': return OP_COND;
    default:
        unget(c);
        len = 0;
        return OP_NONE;
    }
}

// Arithmetic is 32-bit with wrap-around; x / -1 negates and x % -1 is 0, so
// no operand pair can trap or overflow.
int32_t apply_op(cond_op op, int32_t a, int32_t b) {
    uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (op) {
    case OP_MUL: return static_cast<int32_t>(ua * ub);
    case OP_DIV:
        if (b == 0) {
            cond_lexerror("division by 0 in #if");
            return a;
        }
        if (b == -1) return static_cast<int32_t>(0u - ua);
        return a / b;
    case OP_MOD:
        if (b == 0) {
            cond_lexerror("modulo by 0 in #if");
            return a;
        }
        if (b == -1) return 0;
        return a % b;
    case OP_ADD: return static_cast<int32_t>(ua + ub);
    case OP_SUB: return static_cast<int32_t>(ua - ub);
    case OP_LSH: return static_cast<int32_t>(ua << (ub & 31));
    case OP_RSH: return a >> (ub & 31);
    case OP_LT: return a < b;
    case OP_LE: return a <= b;
    case OP_GT: return a > b;
    case OP_GE: return a >= b;
    case OP_EQ: return a == b;
    case OP_NE: return a != b;
    case OP_AND: return a & b;
    case OP_XOR: return a ^ b;
    case OP_OR: return a | b;
    case OP_LAND: return a && b;
    case OP_LOR: return a || b;
    default: return 0;
    }
}

int digit_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

int32_t cond_number(int first) {
    uint32_t base = 10, v = static_cast<uint32_t>(first - '0');
    if (first == '0') {
        if (*outp == 'x' || *outp == 'X') {
            outp++;
            base = 16;
        } else {
            base = 8;
        }
    }
    for (;;) {
        uint32_t d = static_cast<uint32_t>(digit_value(*outp));
        if (d >= base) break;
        v = v * base + d;
        outp++;
    }
    return static_cast<int32_t>(v);
}

int32_t cond_expr(int min_priority);

// Parentheses and unary operators nest by recursion; macros could feed
// any number of them, so the depth is bounded.
constexpr int MAX_COND_NESTING = 1000;
int cond_depth;

int32_t cond_operand() {
    int c = next_nonblank();
    if (cond_failed) return 0;
    struct depth_guard {
        depth_guard() { cond_depth++; }
        ~depth_guard() { cond_depth--; }
    } guard;
    if (cond_depth > MAX_COND_NESTING) {
        cond_lexerror("#if expression nested too deep");
        return 0;
    }
    switch (c) {
    case 0:
        cond_lexerror("missing expression in #if");
        return 0;
    case '(': {
        int32_t v = cond_expr(1);
        int d = next_nonblank();
        if (d != ')') {
            if (!cond_failed) yyerror("bracket not paired in #if");
            unget(d);
        }
        return v;
    }
    case '!': return !cond_expr(12);
    case '~': return static_cast<int32_t>(~static_cast<uint32_t>(cond_expr(12)));
    case '-': return static_cast<int32_t>(0u - static_cast<uint32_t>(cond_expr(12)));
    case '+': return cond_expr(12);
    default:
        if (c >= '0' && c <= '9') return cond_number(c);
        if (strchr("*/%<>=&|^?:", c))
            cond_lexerror("illegal unary operator in #if");
        else
            cond_lexerror("illegal character in #if");
        return 0;
    }
}

int32_t cond_expr(int min_priority) {
    int32_t v = cond_operand();
    while (!cond_failed) {
        int len;
        cond_op op = read_operator(len);
        if (op == OP_NONE) break;
        int prio = op_priority(op);
        if (prio < min_priority) {
            outp -= len;
            break;
        }
        if (op == OP_COND) {
            int32_t middle = cond_expr(1);
            int c = next_nonblank();
            if (c != ':') {
                if (!cond_failed) yyerror("'?' without ':' in #if");
                unget(c);
                return v ? middle : 0;
            }
            int32_t last = cond_expr(1);
            v = v ? middle : last;
            continue;
        }
        int32_t rhs = cond_expr(prio + 1);
        v = apply_op(op, v, rhs);
    }
    return v;
}

// Evaluates the argument of #if or #elif; the text is pushed into the input
// behind a zero byte, so that macros expand as everywhere else.
bool eval_condition(const char *arg, bool elif) {
    std::string text = arg;
    text += '\0';
    add_input(text.data(), text.size());
    if (lex_fatal) return false;
    cond_failed = false;
    cond_depth = 0;
    int32_t v = cond_expr(1);
    if (!cond_failed) {
        while (is_blank(*outp)) outp++;
        if (*outp != 0) yyerror(elif ? "Condition too complex in #elif" : "Condition too complex in #if");
    }
    while (*outp != 0 && *outp != END_OF_BUFFER) outp++;
    if (*outp == 0) outp++;
    return v != 0;
}

// ===================================================================
// Conditional compilation
// ===================================================================

// Reads the directive word at p (after "#" and blanks).
std::string_view directive_word(const unsigned char *p) {
    while (is_blank(*p)) p++;
    const unsigned char *w = p;
    while (is_ident_char(*p)) p++;
    return {reinterpret_cast<const char *>(w), static_cast<size_t>(p - w)};
}

// Skips lines up to the #else, #elif or #endif of the current level and
// leaves the read position at its "#".
void skip_to_else() {
    // The directive's own newline is counted when it is put back; count it
    // meanwhile so that messages of the skip name the right line.
    current_line++;
    struct restore_line {
        ~restore_line() { current_line--; }
    } restore;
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

// The first word of an argument (#undef, #ifdef, #ifndef).
std::string first_word(const char *arg) {
    const char *p = arg;
    while (*p && !is_blank(static_cast<unsigned char>(*p))) p++;
    return std::string(arg, p);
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
// #define
// ===================================================================

// Appends continuation lines: a body ending in a backslash goes on with the
// next source line, whose newline becomes a blank.
void read_continuations(std::string &body) {
    for (;;) {
        size_t n = body.size();
        if (n && body[n - 1] == '\r') n--; // a CRLF line continues too
        if (n == 0 || body[n - 1] != '\\') return;
        body.resize(n - 1);
        while (*outp != '\n' && *outp != END_OF_BUFFER) body += static_cast<char>(*outp++);
        if (*outp != '\n') return;
        outp++;
        count_newline();
        size_t m = body.size();
        if (m && body[m - 1] == '\r') m--;
        if (m && body[m - 1] == '\\') continue;
        body += ' ';
        return;
    }
}

// Reads a name at p: false with the lexical error when it is too long.
bool read_macro_name(const char *&p, std::string &name) {
    const char *s = p;
    while (is_ident_char(static_cast<unsigned char>(*p))) p++;
    if (p - s >= NAME_MAX_LENGTH) {
        lexerror("Name too long");
        return false;
    }
    name.assign(s, p);
    return true;
}

// Replaces each parameter name by its mark and doubles each "@".
std::string mark_parameters(const std::string &body, const std::vector<std::string> &params) {
    std::string out;
    char quote = 0;
    for (size_t i = 0; i < body.size();) {
        char c = body[i];
        if (c == '@') {
            out += "@@";
            i++;
        } else if (quote) {
            out += c;
            i++;
            if (c == '\\' && i < body.size()) {
                if (body[i] == '@')
                    out += "@@";
                else
                    out += body[i];
                i++;
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
            out += c;
            i++;
        } else if (c == '\\') {
            out += c;
            i++;
            if (i < body.size()) {
                if (body[i] == '@')
                    out += "@@";
                else
                    out += body[i];
                i++;
            }
        } else if (is_ident_start(static_cast<unsigned char>(c))) {
            size_t j = i;
            while (j < body.size() && is_ident_char(static_cast<unsigned char>(body[j]))) j++;
            std::string_view word(body.data() + i, j - i);
            size_t k = 0;
            while (k < params.size() && params[k] != word) k++;
            if (k < params.size()) {
                out += '@';
                out += static_cast<char>('A' + k);
            } else {
                out += word;
            }
            i = j;
        } else {
            out += c;
            i++;
        }
    }
    return out;
}

void handle_define(const char *arg) {
    std::string line = arg;
    line += ' ';
    const char *p = line.c_str();
    if (!is_ident_start(static_cast<unsigned char>(*p))) {
        lexerror("Invalid macro name");
        return;
    }
    std::string name;
    if (!read_macro_name(p, name)) return;
    if (*p == '(') {
        p++;
        while (is_blank(static_cast<unsigned char>(*p))) p++;
        std::vector<std::string> params;
        if (*p == ')') {
            p++;
        } else {
            for (;;) {
                if (!is_ident_start(static_cast<unsigned char>(*p))) {
                    lexerror("Invalid macro argument");
                    return;
                }
                std::string param;
                if (!read_macro_name(p, param)) return;
                if (params.size() == MAX_MACRO_ARGS) {
                    lexerror("Too many macro arguments");
                    return;
                }
                params.push_back(param);
                while (is_blank(static_cast<unsigned char>(*p))) p++;
                if (*p == ')') {
                    p++;
                    break;
                }
                if (*p != ',') {
                    yyerror("Missing ',' in #define parameter list");
                    return;
                }
                p++;
                while (is_blank(static_cast<unsigned char>(*p))) p++;
            }
        }
        std::string body(p, line.c_str() + line.size() - 1); // without the appended blank
        read_continuations(body);
        if (!params.empty()) body = mark_parameters(body, params);
        if (body.size() > 4092) {
            lexerror("Macro text too long");
            return;
        }
        add_define(name.c_str(), static_cast<int>(params.size()), body.c_str());
        return;
    }
    if (!is_blank(static_cast<unsigned char>(*p)) && *p != '\\') {
        lexerror("Illegal macro symbol");
        return;
    }
    std::string body(p, line.c_str() + line.size() - 1);
    read_continuations(body);
    if (body.size() > 4093) {
        lexerror("Macro text too long");
        return;
    }
    add_define(name.c_str(), -1, body.c_str());
}

void handle_undef(const char *arg) {
    std::string name = first_word(arg);
    if (name.empty()) {
        lexerror("Illegal # command");
        return;
    }
    defn_t *d = lookup_definition(name.c_str());
    if (!d) return;
    if (d->flags & DEFN_PREDEFINED)
        yyerror("Illegal to #undef a predefined value.");
    else
        d->flags |= DEFN_UNDEFINED;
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

bool has_dotdot(std::string_view name) {
    size_t i = 0;
    while (i <= name.size()) {
        size_t j = name.find('/', i);
        if (j == std::string_view::npos) j = name.size();
        if (name.substr(i, j - i) == "..") return true;
        i = j + 1;
    }
    return false;
}

// Appends the components of name to path: empty and "." components are
// dropped, so repeated "/" collapse. Names with ".." never get here.
void append_components(std::string &path, std::string_view name) {
    size_t i = 0;
    while (i <= name.size()) {
        size_t j = name.find('/', i);
        if (j == std::string_view::npos) j = name.size();
        std::string_view comp = name.substr(i, j - i);
        if (!comp.empty() && comp != ".") {
            if (!path.empty()) path += '/';
            path += comp;
        }
        i = j + 1;
    }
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
        while (is_ident_char(static_cast<unsigned char>(*p))) name += *p++;
        defn_t *d = name.empty() ? nullptr : lookup_define(name.c_str());
        if (d && d->nargs == -1) {
            macro_text = d->exps;
            p = macro_text.c_str();
            while (is_blank(static_cast<unsigned char>(*p))) p++;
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
    // Includes stay inside the mudlib: a ".." component is refused in both
    // forms, and every resolved path passes the driver's path rule.
    if (has_dotdot(name)) {
        snprintf(msg, sizeof msg, "Cannot #include %s: '..' is not allowed in include names", name.c_str());
        include_error(msg);
        return false;
    }
    int fd = -1;
    std::string path;
    if (quoted) {
        if (name[0] != '/' && current_file) {
            std::string_view dir = current_file;
            size_t slash = dir.rfind('/');
            dir = slash == std::string_view::npos ? std::string_view() : dir.substr(0, slash);
            append_components(path, dir);
        }
        append_components(path, name);
        fd = open_include(path);
    }
    for (size_t i = 0; fd < 0 && i < inc_list.size(); i++) {
        path.clear();
        append_components(path, inc_list[i]);
        append_components(path, name);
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
    while (is_blank(*outp)) outp++;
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
    while (is_ident_char(static_cast<unsigned char>(*p))) p++;
    std::string word(line, p);
    while (is_blank(static_cast<unsigned char>(*p))) p++;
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
// Text blocks
// ===================================================================

namespace {

void escape_into(std::string &out, const std::string &s) {
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
}

constexpr size_t MAX_BLOCK_TEXT = 2 * 4095;

} // namespace

int read_text_block(bool array_block) {
    std::string term;
    while (is_ident_char(*outp)) term += static_cast<char>(*outp++);
    if (term.empty()) {
        lexerror("Illegal terminator");
        return -1;
    }
    while (is_blank(*outp)) outp++;
    if (*outp == '\n') {
        outp++;
        count_newline();
    }
    std::vector<std::string> lines;
    for (;;) {
        size_t k = 0;
        while (k < term.size() && outp[k] == static_cast<unsigned char>(term[k])) k++;
        if (k == term.size() && !is_ident_char(outp[k])) {
            outp += k;
            break;
        }
        std::string text;
        while (*outp != '\n') {
            if (*outp == END_OF_BUFFER) {
                lexerror(array_block ? "End of file in array block" : "End of file in text block");
                return -1;
            }
            text += static_cast<char>(*outp++);
        }
        outp++;
        count_newline();
        if (lex_fatal) return -1;
        lines.push_back(std::move(text));
    }

    if (!array_block) {
        std::string lit = "\"";
        for (const auto &l : lines) {
            size_t mark = lit.size();
            escape_into(lit, l);
            lit += "\\n";
            if (lit.size() - 1 > MAX_BLOCK_TEXT) {
                lit.resize(mark);
                yyerror("Text block exceeded maximum length");
                break;
            }
        }
        lit += '"';
        yylval.string = scratch_copy_string(lit.c_str());
        return L_STRING;
    }
    std::string elems;
    for (const auto &l : lines) {
        size_t mark = elems.size();
        if (!elems.empty()) elems += ',';
        elems += '"';
        escape_into(elems, l);
        elems += '"';
        if (elems.size() > MAX_BLOCK_TEXT) {
            elems.resize(mark);
            yyerror("Array block exceeded maximum length");
            break;
        }
    }
    elems += "})";
    add_input(elems.data(), elems.size());
    return L_ARRAY_OPEN;
}

// ===================================================================
// Token pasting
// ===================================================================

bool paste_pending() { return !partial.empty(); }

void paste_append(const char *text, bool after_function_open) {
    size_t add = strlen(text) + (after_function_open ? 3 : 0);
    if (partial.size() + add > MAX_PASTED) {
        lexerror("Pasted token is too long");
        return;
    }
    if (after_function_open) partial += "(: ";
    partial += text;
}

void paste_complete() {
    if (!expand_define()) add_input(yytext);
    while (is_blank(*outp)) outp++;
    std::string joined;
    joined.swap(partial);
    add_input(joined.data(), joined.size());
}

// ===================================================================
// Compile lifecycle
// ===================================================================

namespace {

// An ordinary macro whose body is a string literal of text.
void define_quoted(const char *name, std::string_view text) {
    std::string body = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') body += '\\';
        body += c;
    }
    body += '"';
    if (defn_t *d = lookup_definition(name))
        set_body(d, -1, body);
    else
        new_defn(name, -1, body, 0);
}

} // namespace

void start_new_file(int fd) {
    if (defines_pending) free_defines();
    defines_pending = true;

    std::string file = "/";
    if (current_file) file += current_file;
    define_quoted("__FILE__", file);
    size_t slash = file.rfind('/');
    define_quoted("__DIR__", file.substr(0, slash + 1));

    lex_fatal = 0;
    clear_function_contexts();
    partial.clear();
    expands.clear();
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
        // Counted from line 0, so that the newline put back at the include's
        // end makes the main file's first line line 1.
        current_line = 0;
        in_global_include = true;
        bool opened = handle_include(global);
        in_global_include = false;
        if (opened) return;
        current_line = 1;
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
    if (defines_pending) free_defines();
    defines_pending = false;
    partial.clear();
    expands.clear();
    in_global_include = false;
}

const char *main_file_name() {
    if (!inctop) return current_file;
    incstate_s *p = inctop;
    while (p->next) p = p->next;
    return p->file;
}

const char *show_error_context() {
    static char buf[64];
    if (*outp == END_OF_BUFFER || outp[-1] == END_OF_BUFFER) return " at the end of the file\n";
    strcpy(buf, yychar == 0 ? " around " : " before ");
    size_t len = strlen(buf);
    const unsigned char *p = outp;
    int n = 0;
    while (n < 20 && *p != '\n' && *p != END_OF_BUFFER && *p != 0) buf[len + n++] = static_cast<char>(*p++);
    buf[len + n] = 0;
    if (n == 0) strcat(buf, *p == END_OF_BUFFER ? "the end of file" : "the end of line");
    strcat(buf, "\n");
    return buf;
}

// ===================================================================
// Start-up: include path and predefined macros
// ===================================================================

void set_inc_list(char *list) {
    if (!list) {
        fprintf(stderr, "The config string 'include dirs' must bet set.\n");
        fprintf(stderr, "It should contain a list of all directories to be searched\n");
        fprintf(stderr, "for include files, separated by a ':'.\n");
        exit(-1);
    }
    for (char *s : inc_list) free_string(s);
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

namespace {

// Start-up definitions: there is no compile to report to, so a
// redefinition warning goes to the debug log.
void add_predefine(std::string_view name, std::string_view value) {
    std::string n(name);
    if (defn_t *d = lookup_definition(n.c_str())) {
        if (d->nargs != -1 || value != d->exps) {
            debug_message("Warning: redefinition of #define %s\n", n.c_str());
            set_body(d, -1, value);
        }
        d->flags |= DEFN_PREDEFINED;
        d->flags &= ~DEFN_UNDEFINED;
        return;
    }
    new_defn(n, -1, value, DEFN_PREDEFINED);
}

void add_quoted_predefine(std::string_view name, std::string_view value) {
    std::string body = "\"";
    body += value;
    body += '"';
    add_predefine(name, body);
}

} // namespace

void add_predefines() {
    add_predefine("ORVEX", "");
    add_quoted_predefine("__VERSION__", ORVEX_VERSION);
    add_predefine("__PORT__", std::to_string(external_port[0].port));
    for (int i = 0; i + 1 < NUM_OPTION_DEFS * 2; i += 2) {
        // Addresses are 64-bit on this build.
        if (strcmp(option_defs[i], "__USE_32BIT_ADDRESSES__") == 0) continue;
        add_predefine(option_defs[i], option_defs[i + 1]);
    }
    add_quoted_predefine("__ARCH__", ORVEX_ARCH);
    add_quoted_predefine("__COMPILER__", "gcc");
    add_quoted_predefine("__OPTIMIZATION__", "");
    const char *mud_name = CONFIG_STR(CFG_NAME);
    add_quoted_predefine("MUD_NAME", mud_name ? mud_name : "");
    add_predefine("HAS_ED", "");
    add_predefine("HAS_PRINTF", "");
    add_predefine("HAS_RUSAGE", "");
    for (vyn_predef_t *p = vyn_predefs; p; p = p->next) {
        std::string_view flag = p->flag;
        size_t eq = flag.find('=');
        std::string_view name = flag.substr(0, eq);
        std::string_view value;
        if (eq != std::string_view::npos) {
            value = flag.substr(eq + 1);
            size_t k = 0;
            while (k < value.size() && value[k] >= ' ' && value[k] <= '~') k++;
            value = value.substr(0, k);
        }
        if (name.size() >= NAME_MAX_LENGTH) fatal("NSIZE exceeded");
        if (value.size() > MACRO_VALUE_MAX) fatal("MLEN exceeded");
        if (name.empty()) continue;
        add_predefine(name, value);
    }
}
