// Macros: the macro table, #define and #undef, expansion with arguments,
// stringification and token pasting, and the predefined macros.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile_errors.h"
#include "base/version.h"
#include "compiler/efun_table.h"
#include "compiler/lex.h"
#include "compiler/pp_internal.h"
#include "compiler/preprocessor.h"
#include "base/config.h"
#include "base/debug_log.h"
#include "base/errors.h"
#include "base/xalloc.h"
#include "values/stralloc.h"

namespace {

// ===================================================================
// Macro table
// ===================================================================

constexpr int DEFHASH = 64;
// Chains are ordered newest first: new_defn links at the head and lookup_definition stops at the
// first match, so a later entry hides an older one of the same name until it is freed.
defn_t *defns[DEFHASH];
// Set by begin_file_macros and cleared by end_file_macros; still set at the next begin, it means
// the earlier file's entries are in the table and have to go first.
bool defines_pending; // the current file's macros must be freed

// The mask works as a remainder because DEFHASH is a power of two.
inline int defn_bucket(const char *name) {
    return whashstr(name, 10) & (DEFHASH - 1);
}

// One bit for each pair of first two bytes that a macro name starts with
// (the second byte 0 for a one-letter name): most identifiers of a file
// match none, and their lookup ends here without hashing. Bits of removed
// macros stay set until the table is next rebuilt; they only cost a lookup.
uint64_t defn_pairs[65536 / 64];

// The second byte is read only after the first proves nonzero, so an empty name yields 0 without
// reading past its terminator.
inline unsigned defn_pair(const char *name) {
    auto *u = reinterpret_cast<const unsigned char *>(name);
    return u[0] ? (unsigned(u[0]) << 8) | u[1] : 0;
}
// Has to run for each name linked into defns, or lookup_definition would miss it. For "FOO" the
// pair is 70 * 256 + 79 = 17999, which is bit 15 of word 281.
inline void note_defn_pair(const char *name) {
    unsigned k = defn_pair(name);
    defn_pairs[k >> 6] |= uint64_t(1) << (k & 63);
}
// False proves that the name is absent; true only says that some name with the same first two
// bytes was noted, so the chain must still be searched.
inline bool may_be_defined(const char *name) {
    unsigned k = defn_pair(name);
    return (defn_pairs[k >> 6] >> (k & 63)) & 1;
}

// The caller owns the copy and releases it with xfree. The empty case skips memcpy because an
// empty view may carry a null pointer.
char *copy_text(std::string_view s) {
    auto *p = static_cast<char *>(xalloc(s.size() + 1));
    if (!s.empty()) memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
    return p;
}

// Links the entry without looking for an existing one of that name: callers check first, or hide
// the old entry on purpose as define_quoted does. The bucket is computed from the copy, since a
// string_view need not end in a zero byte and the hash takes a C string.
defn_t *new_defn(std::string_view name, int nargs, std::string_view exps, int flags) {
    auto *d = static_cast<defn_t *>(xalloc(sizeof(defn_t)));
    d->name = copy_text(name);
    d->exps = copy_text(exps);
    d->flags = flags;
    d->nargs = nargs;
    int b = defn_bucket(d->name);
    d->next = defns[b];
    defns[b] = d;
    note_defn_pair(d->name);
    return d;
}

// The old body is freed before the new one is copied, so exps must not point into d->exps. The
// flags are left to the caller.
void set_body(defn_t *d, int nargs, std::string_view exps) {
    xfree(d->exps);
    d->exps = copy_text(exps);
    d->nargs = nargs;
}

// Drops the file's macros and keeps the predefined ones, which become visible again where a file
// macro had hidden them. The pair bits are cleared first and set again for the survivors, which
// sheds the stale bits of removed names.
void free_defines() {
    std::memset(defn_pairs, 0, sizeof defn_pairs);
    for (auto &bucket : defns) {
        // pp addresses the link that leads to the current entry, so the head of a chain and its
        // middle are unlinked alike. After a removal pp stays put, because the link already holds
        // the next entry.
        defn_t **pp = &bucket;
        while (defn_t *d = *pp) {
            if (d->flags & DEFN_PREDEFINED) {
                d->flags &= ~DEFN_UNDEFINED;
                note_defn_pair(d->name);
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

// Returns a view into s, so it lives no longer than the caller's text; input of blanks alone gives
// an empty view.
std::string_view trim(std::string_view s) {
    auto white = [](unsigned char c) { return is_blank(c) || c == '\n'; };
    while (!s.empty() && white(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && white(s.back()))
        s.remove_suffix(1);
    return s;
}

// A message longer than the buffer is cut by snprintf, not written past it.
void warnf(const char *fmt, const char *arg) {
    char buf[1200];
    snprintf(buf, sizeof buf, fmt, arg);
    yywarn(buf);
}

// ===================================================================
// Token pasting state and the names being expanded
// ===================================================================

constexpr size_t MAX_PASTED = 1024;
// Left side of a "##" met in the input: paste_append collects it and paste_complete puts it back
// in front of the right side. Empty means that no paste is under way.
std::string partial;
// Used as a stack: expand_define pushes the macro it works on and expand_argument pushes each name
// of its chain; both remove what they pushed before they return.
std::vector<std::string> expands;

bool being_expanded(std::string_view name) {
    for (const auto &e : expands)
        if (e == name) return true;
    return false;
}

} // namespace

// ===================================================================
// Macro expansion
// ===================================================================

namespace {

// Reads the arguments of a macro call from the input. Comments are skipped,
// blank runs outside quotes become one blank, and a newline counts as one.
bool extract_args(std::vector<std::string> &args) {
    // The call may have blanks, newlines and comments between the name and its "(". They are
    // consumed even if no "(" follows.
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
    // Counts the characters of the arguments together, not of each one, against the limit of 9975.
    size_t total = 0;
    int level = 0;
    bool blank = false;
    std::string cur;
    bool any = false; // a separator or a character was seen
    // A remembered blank is written only when another character follows it within the same
    // argument, so leading and trailing blanks vanish: "( a  b , c )" gives "a b" and "c". The
    // result is false once the total reaches the limit.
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
        // Quoted text is copied as it stands, so commas, parentheses and blank runs inside it
        // neither split nor alter the argument.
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
                // The character after a backslash is taken along here, so an escaped quote does
                // not end the literal.
                if (q == '\\' && *outp != '\n' && *outp != END_OF_BUFFER && *outp != 0) {
                    cur += static_cast<char>(*outp++);
                    ++total;
                }
            }
            // The break inside the quote loop leaves just that loop, so the limit is tested again
            // to reach the overflow error.
            if (total >= 9975) break;
            continue;
        }
        if (c == '(') {
            // Commas inside nested parentheses belong to the argument: "(a, (b,c))" gives two
            // arguments, "a" and "(b,c)".
            level++;
        } else if (c == ')' || (c == ',' && level == 0)) {
            if (c == ')' && level > 0) {
                level--;
            } else {
                // A separator counts as content, so "(,)" gives two empty arguments while "()" and
                // "( )" give none.
                if (c == ')' && !any && args.empty()) return true; // "()": no arguments
                // One argument more than a macro can declare is let through here; expand_define
                // then reports it as a wrong count. Beyond that the input is ended.
                if (args.size() >= MAX_MACRO_ARGS + 1) {
                    lexerror("Maximum macro argument count exceeded");
                    return false;
                }
                args.push_back(std::move(cur));
                cur.clear();
                blank = false;
                // After a comma the next argument exists even if it is empty, so a closing
                // parenthesis must add it.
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

// Each macro call and each step of an argument chain takes one unit of the same allowance, so
// expansions that keep producing macro names come to an end.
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
    // With A defined as B and B as 5, the argument "A" becomes "B" and then "5", with two names
    // pushed. "A+1" is no single identifier and is copied unchanged; its names are looked up when
    // the result is read back as input.
    std::string text = arg;
    size_t pushed = 0;
    bool ok = true;
    while (is_identifier(text) && !being_expanded(text)) {
        defn_t *d = lookup_define(text.c_str());
        // A macro with a parameter list, even an empty one, is left alone because its call has to
        // be read from the input.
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
    // Removes just the names pushed here, on failure too, and leaves those of the caller on the
    // stack.
    expands.resize(expands.size() - pushed);
    out += text;
    return ok;
}

// Quotes gain a backslash, while a backslash already there is copied together with its next
// character and so is not doubled. The argument say "hi" becomes "say \"hi\"".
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

// In a stored body "@A" stands for the first parameter, "@B" for the second. mark_parameters
// writes these marks and doubles a literal "@", so the two cannot be confused.
inline bool is_mark(const char *p) {
    return p[0] == '@' && p[1] >= 'A' && p[1] < 'A' + MAX_MACRO_ARGS;
}

// Skips optional blanks, "##" and optional blanks; null when there is none.
const char *skip_paste(const char *p) {
    const char *q = p;
    while (is_blank(static_cast<unsigned char>(*q)))
        q++;
    if (q[0] != '#' || q[1] != '#') return nullptr;
    q += 2;
    while (is_blank(static_cast<unsigned char>(*q)))
        q++;
    return q;
}

// Builds the expansion of a macro with arguments into out.
bool substitute(const defn_t *d, const std::vector<std::string> &args, std::string &out) {
    // Needs as many arguments as the macro has parameters, which expand_define checks, since the
    // mark's letter indexes args directly.
    const char *p = d->exps;
    auto arg_of = [&](const char *mark) -> const std::string & { return args[mark[1] - 'A']; };
    while (*p) {
        // Stops between steps, so one long argument can carry the text past the limit; the test
        // after the loop turns that into an error.
        if (out.size() >= 10000) break;
        // Has to come before the mark test: in "@@A" the pair is a literal "@" and the A is
        // ordinary text.
        if (p[0] == '@' && p[1] == '@') {
            out += '@';
            p += 2;
        } else if (is_mark(p)) {
            if (!expand_argument(arg_of(p), out)) return false;
            p += 2;
            // Both sides of "##" are parameters: the second joins unexpanded.
            while (const char *q = skip_paste(p)) {
                if (!is_mark(q)) break;
                // For the body "@A##@B" with arguments x and 1 this gives "x1". The loop also
                // takes longer chains such as "@A##@B##@C".
                out += arg_of(q);
                p = q + 2;
            }
            continue;
        } else if (p[0] == '#' && is_mark(p + 1) && (p == d->exps || p[-1] != '#')) {
            // The test on the preceding character keeps the second half of a "##" from being read
            // as the stringify operator.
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

// Also returns entries marked DEFN_UNDEFINED, which the definition code needs in order to reuse or
// revive them; code that expands macros goes through lookup_define.
defn_t *lookup_definition(const char *name) {
    if (!may_be_defined(name)) return nullptr;
    for (defn_t *d = defns[defn_bucket(name)]; d; d = d->next)
        if (strcmp(d->name, name) == 0) return d;
    return nullptr;
}

// An undefined entry is the same as no entry to the caller.
defn_t *lookup_define(const char *name) {
    defn_t *d = lookup_definition(name);
    return d && !(d->flags & DEFN_UNDEFINED) ? d : nullptr;
}

// exps is the body with its parameters already turned into marks. Blanks around it are trimmed
// before the checks, so they never make two definitions differ.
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
    // The entry left by #undef is filled again instead of linking a second one, and no
    // redefinition warning is given.
    if (d->flags & DEFN_UNDEFINED) {
        set_body(d, nargs, body);
        d->flags = 0;
        return;
    }
    if (d->flags & DEFN_PREDEFINED) {
        yyerror("Illegal to redefine predefined value.");
        return;
    }
    // An identical redefinition passes silently. Parameter names do not matter, since marks are
    // compared: F(x) with body x and F(y) with body y are both "@A" with one parameter.
    if (d->nargs == nargs && body == d->exps) return;
    warnf("redefinition of #define %s\n", name);
    set_body(d, nargs, body);
}

// Tries yytext as a macro. 0 leaves the name to the caller as an ordinary word; 1 means that it
// was consumed, even when the call was faulty and nothing was put into the input.
int expand_define() {
    // Most names are no macro: they are looked up without a copy.
    defn_t *d = lookup_define(yytext);
    if (!d) return 0;
    std::string name = yytext;
    if (being_expanded(name)) return 0;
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
            // The body of a macro with empty parentheses is copied directly, because handle_define
            // did not mark it: its "@" characters are not doubled and substitute would misread
            // them.
            if (d->nargs == 0)
                result = d->exps;
            else
                ok = substitute(d, args, result);
        }
    }
    // The name leaves the stack before the result enters the input, so the names in the result are
    // looked up afresh when read, within the limit of count_expansion.
    expands.pop_back();
    if (ok) add_input(result.data(), result.size());
    return 1;
}

// ===================================================================
// #define and #undef
// ===================================================================

namespace {

// Appends continuation lines: a body ending in a backslash goes on with the
// next source line, whose newline becomes a blank.
void read_continuations(std::string &body) {
    // Expects outp at the start of the line after the directive. The lines "a\", "b\" and "c" give
    // "abc ": the blank is added after the last line, not between the joined ones.
    for (;;) {
        size_t n = body.size();
        if (n && body[n - 1] == '\r') n--; // a CRLF line continues too
        if (n == 0 || body[n - 1] != '\\') return;
        // Cuts the backslash and, with it, a carriage return behind it.
        body.resize(n - 1);
        while (*outp != '\n' && *outp != END_OF_BUFFER)
            body += static_cast<char>(*outp++);
        // The input ended inside the continuation, so there is no newline to count or to turn into
        // a blank.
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
    // Callers have checked the first character with is_ident_start. On success p stands just
    // behind the name, whose longest accepted length is NAME_MAX_LENGTH - 1.
    const char *s = p;
    while (is_ident_char(static_cast<unsigned char>(*p)))
        p++;
    if (p - s >= NAME_MAX_LENGTH) {
        lexerror("Name too long");
        return false;
    }
    name.assign(s, p);
    return true;
}

// Replaces each parameter name by its mark and doubles each "@".
std::string mark_parameters(const std::string &body, const std::vector<std::string> &params) {
    // With parameters a and b, "a+b" becomes "@A+@B". Names inside quotes are left alone, but an
    // "@" is doubled there too, because substitute does not track quotes.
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
            // Copies the escaped character at once, so that an escaped quote does not end the
            // quoted part.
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
            // Takes the whole identifier before comparing, so parameter a is not replaced inside
            // max.
            size_t j = i;
            while (j < body.size() && is_ident_char(static_cast<unsigned char>(body[j])))
                j++;
            std::string_view word(body.data() + i, j - i);
            size_t k = 0;
            // k equal to params.size() means no match. If a parameter name is listed twice, the
            // first position is used.
            while (k < params.size() && params[k] != word)
                k++;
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

} // namespace

void handle_define(const char *arg) {
    std::string line = arg;
    // The added blank gives a bare name a terminator: "FOO" becomes "FOO ", passes the blank test
    // below and gets an empty body. Both bodies are cut one character short to leave it out.
    line += ' ';
    const char *p = line.c_str();
    if (!is_ident_start(static_cast<unsigned char>(*p))) {
        lexerror("Invalid macro name");
        return;
    }
    std::string name;
    if (!read_macro_name(p, name)) return;
    // The parenthesis must touch the name: "FOO (x)" defines a macro without parameter list whose
    // body is "(x)".
    if (*p == '(') {
        p++;
        while (is_blank(static_cast<unsigned char>(*p)))
            p++;
        std::vector<std::string> params;
        if (*p == ')') {
            // An empty list gives zero parameters, not -1, so using the macro still takes
            // parentheses.
            p++;
        } else {
            for (;;) {
                if (!is_ident_start(static_cast<unsigned char>(*p))) {
                    lexerror("Invalid macro argument");
                    return;
                }
                std::string param;
                if (!read_macro_name(p, param)) return;
                // Keeps every parameter within the letters that is_mark accepts.
                if (params.size() == MAX_MACRO_ARGS) {
                    lexerror("Too many macro arguments");
                    return;
                }
                params.push_back(param);
                while (is_blank(static_cast<unsigned char>(*p)))
                    p++;
                if (*p == ')') {
                    p++;
                    break;
                }
                if (*p != ',') {
                    yyerror("Missing ',' in #define parameter list");
                    return;
                }
                p++;
                while (is_blank(static_cast<unsigned char>(*p)))
                    p++;
            }
        }
        std::string body(p, line.c_str() + line.size() - 1); // without the appended blank
        read_continuations(body);
        // Continuation lines must be in place by now, or parameter names on them would stay
        // unmarked.
        if (!params.empty()) body = mark_parameters(body, params);
        // Measured after marking, so each doubled "@" counts twice.
        if (body.size() > 4092) {
            lexerror("Macro text too long");
            return;
        }
        add_define(name.c_str(), static_cast<int>(params.size()), body.c_str());
        return;
    }
    // A backslash may follow the name directly, which puts the body on the next line.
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
    // -1 marks a macro without parameter list, as opposed to 0 for empty parentheses.
    add_define(name.c_str(), -1, body.c_str());
}

void handle_undef(const char *arg) {
    std::string name = first_word(arg);
    if (name.empty()) {
        lexerror("Illegal # command");
        return;
    }
    // Undefining an unknown name does nothing. A known one stays in the table with its flag set,
    // until add_define reuses it or free_defines removes it.
    defn_t *d = lookup_definition(name.c_str());
    if (!d) return;
    if (d->flags & DEFN_PREDEFINED)
        yyerror("Illegal to #undef a predefined value.");
    else
        d->flags |= DEFN_UNDEFINED;
}

// ===================================================================
// Token pasting
// ===================================================================

bool paste_pending() {
    return !partial.empty();
}

void paste_append(const char *text, bool after_function_open) {
    // The 3 is the length of "(: ", which is put back when the left side stood right after a
    // function opening. The limit is tested before partial changes, and exactly MAX_PASTED
    // characters still fit.
    size_t add = strlen(text) + (after_function_open ? 3 : 0);
    if (partial.size() + add > MAX_PASTED) {
        lexerror("Pasted token is too long");
        return;
    }
    if (after_function_open) partial += "(: ";
    partial += text;
}

void paste_complete() {
    // The right side goes into the input first, expanded if it is a macro, and the left side then
    // goes in front of it. With "foo" held and "bar" in yytext the input reads "foobar". Blanks at
    // the front of the right side are skipped in between, as they would split the token.
    if (!expand_define()) add_input(yytext);
    while (is_blank(*outp))
        outp++;
    std::string joined;
    // Empties partial, so paste_pending is false again when the joined token is read.
    joined.swap(partial);
    add_input(joined.data(), joined.size());
}

// ===================================================================
// File macros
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
    // Flags 0 make it a file macro: free_defines removes it with the rest, and a source file may
    // redefine or undefine it.
    new_defn(name, -1, body, 0); // in front of a predefined one, if any
}

} // namespace

void begin_file_macros(const char *file_name) {
    // Clears what a compile left behind if it never reached end_file_macros. It must come before
    // the new definitions, which it would otherwise free.
    if (defines_pending) free_defines();
    defines_pending = true;
    partial.clear();
    expands.clear();
    // The leading slash ensures that rfind finds one. "std/room.c" gives "/std/room.c" and
    // "/std/"; a null name gives "/" for both.
    std::string file = "/";
    if (file_name) file += file_name;
    define_quoted("__FILE__", file);
    size_t slash = file.rfind('/');
    define_quoted("__DIR__", file.substr(0, slash + 1));
}

void end_file_macros() {
    // Predefined macros survive this, and a repeated call frees nothing.
    if (defines_pending) free_defines();
    defines_pending = false;
    partial.clear();
    expands.clear();
}

// ===================================================================
// Predefined macros
// ===================================================================

namespace {

// Start-up definitions: there is no compile to report to, so a
// redefinition warning goes to the debug log.
void add_predefine(std::string_view name, std::string_view value) {
    std::string n(name);
    // The last definition wins. An existing entry is changed in place and becomes predefined, even
    // when its value was already the same.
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
    // Unlike define_quoted, this copies the value without escaping quotes or backslashes in it.
    std::string body = "\"";
    body += value;
    body += '"';
    add_predefine(name, body);
}

} // namespace

// Linked list of extra definitions, each flag being "NAME" or "NAME=value". It has to be filled
// before add_predefines runs.
vyn_predef_t *vyn_predefs;

void add_predefines() {
    // The port and configuration values are read here, so they must be set beforehand. The
    // vyn_predefs entries come last and thus replace built-in values of the same name, with a
    // warning in the debug log.
    add_predefine("ORVEX", "");
    add_quoted_predefine("__VERSION__", ORVEX_VERSION);
    add_predefine("__PORT__", std::to_string(external_port[0].port));
    // option_defs is a flat array of alternating names and values, hence the step of two.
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
        // Splits at the first "=": "A=b=c" gives name A and value "b=c". Without "=" the name is
        // the whole flag and the value stays empty.
        size_t eq = flag.find('=');
        std::string_view name = flag.substr(0, eq);
        std::string_view value;
        if (eq != std::string_view::npos) {
            value = flag.substr(eq + 1);
            size_t k = 0;
            // The value ends before the first character outside printable ASCII, such as a
            // trailing newline.
            while (k < value.size() && value[k] >= ' ' && value[k] <= '~')
                k++;
            value = value.substr(0, k);
        }
        // The lengths are checked after the cut, and exceeding one is fatal, not skipped like an
        // empty name.
        if (name.size() >= NAME_MAX_LENGTH) fatal("NSIZE exceeded");
        if (value.size() > MACRO_VALUE_MAX) fatal("MLEN exceeded");
        if (name.empty()) continue;
        add_predefine(name, value);
    }
}
