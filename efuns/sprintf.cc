// The sprintf engine: conversion specifications, justification and pad
// strings, column and table modes, "%O" through the value printer, and the
// sprintf and printf efuns.
#include "efuns/sprintf.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "base/errors.h"
#include "base/scope_guard.h"
#include "driver/command_giver.h"
#include "values/object.h"
#include "base/xalloc.h"
#include "interpreter/value_printer.h"
#include "values/array.h"
#include "interpreter/frame.h"
#include "interpreter/upcalls.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

sprintf_state_t *sprintf_state;

namespace {

// Tables that print nothing but line ends may stand at most this many on
// one output line: each costs a step on every line of the flush.
constexpr uint32_t MAX_SILENT_TABLES = 256;

// ==== Errors ====

// The messages by code; "%%" stands for one "%", as the error text is itself
// used as a format.
constexpr const char *error_messages[] = {
    nullptr,
    "BUFF_SIZE overflowed...",
    "More arguments specified than passed.",
    "Incorrect argument type to *.",
    "Expected precision not found.",
    "Error in format string.",
    "Incorrect argument to type %%s.",
    "Column/table mode requires a field size.",
    "!feature - bad integer type!",
    "!feature - undefined type!",
    "Quote expected in format string.",
    "Unexpected end of format string.",
    "Null pad string specified.",
    "Array expected.",
};
constexpr int NUM_ERROR_MESSAGES = sizeof error_messages / sizeof error_messages[0];

[[noreturn]] void sprintf_error(int code) {
    if (code <= 0 || code >= NUM_ERROR_MESSAGES) error("undefined error in (s)printf!\n");
    char shown[64];
    size_t k = 0;
    for (const char *m = error_messages[code]; *m && k + 1 < sizeof shown; m++) {
        shown[k++] = *m;
        if (m[0] == '%' && m[1] == '%') m++;
    }
    shown[k] = '\0';
    error("(s)printf(): %s (arg: %d)\n", shown, sprintf_state->cur_arg);
}

// ==== Output ====

outbuffer_t &obuff() {
    return sprintf_state->obuff;
}

// Makes room for n more characters, or raises "BUFF_SIZE overflowed...":
// no width or precision from a script can make the engine loop or allocate
// past the builder's cap.
char *reserve(int64_t n) {
    outbuffer_t &ob = obuff();
    if (n > int64_t(OUTBUF_MAX) - ob.real_size) sprintf_error(SPRINTF_ERR_OUTPUT_FULL);
    if (outbuf_extend(&ob, int(n)) < n) sprintf_error(SPRINTF_ERR_OUTPUT_FULL);
    return ob.buffer + ob.real_size;
}

// Takes the n characters written after the output into it, noting where
// the last output line starts.
void commit(int64_t n) {
    outbuffer_t &ob = obuff();
    const char *added = ob.buffer + ob.real_size;
    if (const void *nl = memrchr(added, '\n', size_t(n)))
        sprintf_state->line_start = int32_t(static_cast<const char *>(nl) - ob.buffer) + 1;
    ob.real_size += int32_t(n);
    ob.buffer[ob.real_size] = '\0';
}

void add_text(const char *text, int64_t n) {
    if (n <= 0) return;
    memcpy(reserve(n), text, size_t(n));
    commit(n);
}

void add_char(char c) {
    if (obuff().real_size >= OUTBUF_MAX) sprintf_error(SPRINTF_ERR_OUTPUT_FULL);
    *reserve(1) = c;
    commit(1);
}

// Exactly len characters: blanks, or the pad string repeated from its start
// (a backslash and the character after it stand for that character).
void add_pad(const pad_info_t &pad, int64_t len) {
    if (len <= 0) return;
    char *out = reserve(len);
    if (pad.len <= 0) {
        memset(out, ' ', size_t(len));
    } else {
        int32_t j = 0;
        for (int64_t i = 0; i < len; i++) {
            if (pad.what[j] == '\\' && j + 1 < pad.len) j++;
            out[i] = pad.what[j++];
            if (j >= pad.len) j = 0;
        }
    }
    commit(len);
}

// Characters after the last newline of the output.
int64_t output_column() {
    return obuff().real_size - sprintf_state->line_start;
}

void pad_to_column(int64_t start) {
    int64_t now = output_column();
    if (now < start) add_pad(pad_info_t{nullptr, 0}, start - now);
}

// The text in a field of fs characters, by the alignment bits; padding after
// the text only when `trailing` (something follows on the line).
void add_justified(const char *str, int64_t slen, const pad_info_t &pad, int64_t fs, int32_t finfo,
                   bool trailing) {
    int64_t n = fs - slen;
    if (n <= 0) {
        add_text(str, slen);
        return;
    }
    switch (finfo & (INFO_ALIGN_LEFT | INFO_ALIGN_CENTRE)) {
    case INFO_ALIGN_LEFT:
        add_text(str, slen);
        if (trailing) add_pad(pad, n);
        break;
    case INFO_ALIGN_CENTRE:
        add_pad(pad, n / 2 + n % 2);
        add_text(str, slen);
        if (trailing) add_pad(pad, n / 2);
        break;
    case INFO_ALIGN_LEFT | INFO_ALIGN_CENTRE:
        add_pad(pad, n / 2);
        add_text(str, slen);
        if (trailing) add_pad(pad, n - n / 2);
        break;
    default:
        add_pad(pad, n);
        add_text(str, slen);
        break;
    }
}

// ==== Pending columns and tables ====

void free_cst(cst *c) {
    if (c->tab) xfree(c->tab);
    free_svalue(&c->held, "sprintf cst");
    xfree(c);
}

// A table whose cells have no width and that has no pad string prints
// nothing but its line ends.
bool is_silent(const cst *c) {
    return c->tab && c->size == 0 && c->pad.len <= 0;
}

// A new entry at the end of the pending list, holding its own reference to
// the text it lays out (a `text` value of the conversion, moved in when the
// conversion made it).
cst *append_cst(svalue_t *text, bool move, const pad_info_t &pad, int32_t info) {
    auto *c = static_cast<cst *>(xalloc(sizeof(cst)));
    *c = cst{};
    if (move) {
        c->held = *text;
        *text = const0;
    } else {
        assign_svalue_no_free(&c->held, text);
    }
    c->text = c->held.u.string;
    c->pad = pad;
    c->info = info;
    c->start = uint32_t(output_column());
    *sprintf_state->csts_tail = c;
    sprintf_state->csts_tail = &c->next;
    return c;
}

// Takes the entry at *link out of the list (the tail link follows).
void unlink_cst(cst **link) {
    cst *c = *link;
    *link = c->next;
    if (sprintf_state->csts_tail == &c->next) sprintf_state->csts_tail = link;
    free_cst(c);
}

// The newest entry stays pending: count it. Every entry but the last of a
// line prints at least one character on each line of an end-of-line flush,
// after the newline that starts it, so once the output cannot hold one
// character per entry the flush is sure to overflow; raise that now rather
// than pile up entries. Silent tables print nothing; there are few of them.
void count_pending(const cst *c) {
    sprintf_state_t *st = sprintf_state;
    if (is_silent(c)) {
        if (++st->silent > MAX_SILENT_TABLES) sprintf_error(SPRINTF_ERR_OUTPUT_FULL);
    } else if (++st->printing > uint32_t(OUTBUF_MAX - obuff().real_size)) {
        sprintf_error(SPRINTF_ERR_OUTPUT_FULL);
    }
}

void uncount_pending(const cst *c) {
    if (is_silent(c))
        sprintf_state->silent--;
    else
        sprintf_state->printing--;
}

// The next piece of a column. Returns 0 while the column continues on the
// next line, else 1 at the end of its text, 2 when the text ended with a
// newline. The text is scanned only as far as the piece reaches.
int add_column(cst *c, bool trailing) {
    const char *t = c->text;
    int64_t p = c->col, q = p, last_blank = -1;
    while (t[q] && t[q] != '\n' && q - p < c->pres) {
        if (t[q] == ' ') last_blank = q;
        q++;
    }
    int64_t end = q, resume = q;
    if (q - p == c->pres && last_blank >= 0 && t[q] && t[q] != '\n' && t[q] != ' ') {
        // Break at the last blank, which is not output.
        end = resume = last_blank;
        // A blank first in the piece would give an empty piece that never
        // moves on; step over it.
        if (end == p) resume = p + 1;
    }
    add_justified(t + p, end - p, c->pad, c->size, c->info, trailing || c->next);
    p = resume;
    int status = 1;
    if (t[p] == '\n') {
        p++;
        status = 2;
    }
    c->col = p;
    return t[p] ? 0 : status;
}

// Lays the text of a table out into columns of equal rows.
void layout_table(cst *c, int64_t fs, int32_t pres) {
    const char *t = c->text;
    int64_t len = c->text_len = int64_t(strlen(t));
    uint64_t n = 1, longest = 0;
    int64_t line_start = 0;
    for (const char *nl; (nl = static_cast<const char *>(
                              memchr(t + line_start, '\n', size_t(len - line_start))));) {
        int64_t i = nl - t;
        longest = std::max<uint64_t>(longest, uint64_t(i - line_start));
        line_start = i + 1;
        if (i + 1 < len) n++;
    }
    uint64_t columns, rows;
    if (pres == 0) {
        longest = std::max<uint64_t>(longest, uint64_t(len - line_start));
        columns = uint64_t(fs) / (longest + 2);
        if (columns == 0) columns = 1;
        rows = (n - 1) / columns + 1;
        if (n > columns && n % columns != 0) columns -= (columns - n % columns) / rows;
    } else {
        columns = uint64_t(pres);
        rows = (n - 1) / columns + 1;
    }
    c->size = uint32_t(uint64_t(fs) / columns);
    c->remainder = uint32_t(uint64_t(fs) % columns);
    if (n < columns) {
        c->remainder += uint32_t(c->size * (columns - n));
        columns = n;
    }
    // Cells of no width print nothing whatever their text: column 0 alone
    // still decides the number of rows, and its run ends where column 1
    // starts.
    uint64_t kept = c->size == 0 ? 1 : columns;
    c->nocols = uint32_t(kept);
    c->tab = static_cast<tab_data_t *>(xalloc(sizeof(tab_data_t) * (kept + 1)));
    c->tab[0].start = 0;
    uint64_t col = 1;
    if (columns > 1) {
        uint64_t count = 0;
        for (int64_t i = 0; i < len && col <= kept && col < columns; i++)
            if (t[i] == '\n' && ++count == rows) {
                c->tab[col++].start = i + 1;
                count = 0;
            }
    }
    // Columns left without text, and the end marker, stand past the text's end.
    for (int64_t past = len + 1; col <= kept; col++)
        c->tab[col].start = past++;
    for (uint64_t i = 0; i < kept; i++)
        c->tab[i].cur = c->tab[i].start;
    c->tab[kept].cur = -1;
}

// One row of a table; 1 when its first column has no more lines.
int add_table(cst *c) {
    const char *t = c->text;
    int64_t len = c->text_len;
    uint32_t i = 0;
    for (; i < c->nocols && c->tab[i].cur >= 0; i++) {
        int64_t cur = c->tab[i].cur;
        int64_t next_start = c->tab[i + 1].start;
        int64_t q = cur;
        while (q < next_start - 1 && q < len && t[q] != '\n')
            q++;
        int64_t line = q - cur;
        if (line > c->size) line = c->size;
        bool trailing = c->pad.len > 0 || i + 1 < c->nocols || c->next;
        add_justified(t + std::min(cur, len), line, c->pad, c->size, c->info, trailing);
        c->tab[i].cur = next_start - q <= 1 ? -1 : q + 1;
    }
    if (c->pad.len > 0) {
        for (; i < c->nocols; i++)
            add_pad(c->pad, c->size);
        add_pad(c->pad, c->remainder);
    }
    return c->tab[0].cur < 0 ? 1 : 0;
}

// The end of an output line with pending entries: every entry writes its
// next piece or row on its own line until all are used up.
void flush_pending(bool at_newline) {
    add_char('\n');
    int column_status = 0;
    while (sprintf_state->csts) {
        for (cst **pp = &sprintf_state->csts; *pp;) {
            cst *c = *pp;
            bool done;
            if (!c->tab) {
                const char *t = c->text;
                if (c->col == 0 || t[c->col - 1] != '\n')
                    while (t[c->col] == ' ')
                        c->col++;
                pad_to_column(c->start);
                column_status = add_column(c, false);
                done = column_status != 0;
            } else {
                pad_to_column(c->start);
                done = add_table(c) != 0;
            }
            if (done) {
                uncount_pending(c);
                unlink_cst(pp);
            } else {
                pp = &c->next;
            }
        }
        if (sprintf_state->csts || at_newline) add_char('\n');
    }
    if (column_status == 2) add_char('\n');
}

// ==== Specifications ====

struct spec_t {
    int32_t info = 0;
    int64_t fs = 0;   // field size
    int32_t pres = 0; // precision; 0: none
    pad_info_t pad{nullptr, 0};
    char next = '\0'; // the format character after the conversion
};

// Flag and type characters.
int32_t flag_of(char c) {
    switch (c) {
    case ' ':
        return INFO_SIGN_SPACE;
    case '+':
        return INFO_SIGN_PLUS;
    case '-':
        return INFO_ALIGN_LEFT;
    case '|':
        return INFO_ALIGN_CENTRE;
    case '@':
        return INFO_EACH_ELEMENT;
    case '=':
        return INFO_COLUMN_MODE;
    case '#':
        return INFO_TABLE_MODE;
    case '%':
        return INFO_T_NULL;
    case 'O':
        return INFO_T_SVALUE;
    case 's':
        return INFO_T_TEXT;
    case 'd':
    case 'i':
        return INFO_T_DECIMAL;
    case 'c':
        return INFO_T_CHARACTER;
    case 'o':
        return INFO_T_OCTAL;
    case 'x':
        return INFO_T_HEX_LOWER;
    case 'X':
        return INFO_T_HEX_UPPER;
    case 'f':
        return INFO_T_REAL;
    default:
        return INFO_T_BAD;
    }
}

// A decimal number from the format; one that does not fit a positive 32-bit
// number becomes 0.
int32_t read_number(const char *fmt, size_t &i) {
    int64_t v = 0;
    bool overflow = false;
    while (fmt[i] >= '0' && fmt[i] <= '9') {
        if (!overflow) {
            v = v * 10 + (fmt[i] - '0');
            if (v > INT32_MAX) overflow = true;
        }
        i++;
    }
    return overflow ? 0 : int32_t(v);
}

struct args_t {
    int argc;
    svalue_t *argv;
};

svalue_t *current_arg(const args_t &a) {
    return &a.argv[sprintf_state->cur_arg];
}

void take_next_arg(const args_t &a) {
    if (++sprintf_state->cur_arg >= a.argc) sprintf_error(SPRINTF_ERR_MISSING_ARG);
}

int32_t star_value(const args_t &a) {
    svalue_t *v = current_arg(a);
    if (v->type != T_NUMBER) sprintf_error(SPRINTF_ERR_STAR_TYPE);
    int32_t n = v->u.number;
    take_next_arg(a);
    return n;
}

// Parses the conversion that starts at fmt[i] (after its "%"); i ends on
// the character after it.
spec_t parse_spec(const char *fmt, size_t &i, const args_t &a) {
    enum { PRES_NONE, PRES_EXPECTED, PRES_FROM_FS } pres_state = PRES_NONE;
    spec_t s;
    take_next_arg(a);
    while (!(s.info & INFO_T_MASK)) {
        char c = fmt[i];
        if (c == '\0') {
            s.info |= INFO_T_BAD;
            break;
        }
        if (pres_state == PRES_EXPECTED && ((c >= '0' && c <= '9') || c == '*')) {
            if (c == '*') {
                i++;
                // A negative one is as good as none: raised after the parse.
                s.pres = star_value(a);
            } else {
                s.pres = read_number(fmt, i);
            }
            pres_state = PRES_NONE;
            continue;
        }
        if ((c >= '0' && c <= '9') || c == '*') {
            if (c == '0' && ((fmt[i + 1] >= '1' && fmt[i + 1] <= '9') || fmt[i + 1] == '*')) {
                s.pad = pad_info_t{"0", 1};
                c = fmt[++i];
            }
            if (c == '*') {
                i++;
                int32_t n = star_value(a);
                s.fs = n < 0 ? 0 : n;
            } else {
                s.fs = read_number(fmt, i);
            }
            if (pres_state == PRES_FROM_FS) {
                s.pres = int32_t(s.fs);
                pres_state = PRES_NONE;
            }
            continue;
        }
        i++;
        switch (c) {
        case '\'': {
            const char *start = fmt + i;
            while (fmt[i] != '\'') {
                if (fmt[i] == '\\' && fmt[i + 1] != '\0') i++;
                if (fmt[i] == '\0') sprintf_error(SPRINTF_ERR_FORMAT_END);
                i++;
            }
            s.pad = pad_info_t{start, int32_t(fmt + i - start)};
            i++;
            if (s.pad.len == 0) sprintf_error(SPRINTF_ERR_EMPTY_PAD);
            break;
        }
        case '.':
            pres_state = PRES_EXPECTED;
            break;
        case ':':
            pres_state = PRES_FROM_FS;
            break;
        default:
            s.info |= flag_of(c);
            break;
        }
    }
    if (pres_state != PRES_NONE || s.pres < 0) sprintf_error(SPRINTF_ERR_NO_PRECISION);
    s.next = fmt[i];
    return s;
}

// ==== Conversions ====

bool ends_line(char next) {
    return next == '\n' || next == '\0';
}

void convert_text(const spec_t &s, svalue_t *text, bool made_here, bool more) {
    const char *str = text->u.string;
    if (!(s.info & (INFO_COLUMN_MODE | INFO_TABLE_MODE))) {
        // Only what can be output is measured: the precision's worth, or
        // one character more than the output can still take.
        size_t reach = s.pres ? size_t(s.pres) : size_t(OUTBUF_MAX - obuff().real_size) + 1;
        int64_t slen = int64_t(strnlen(str, reach));
        bool ends_nl = slen > 0 && str[slen - 1] == '\n';
        add_justified(str, slen, s.pad, s.fs, s.info, !ends_line(s.next) || more || !ends_nl);
        return;
    }
    if (s.fs == 0) sprintf_error(SPRINTF_ERR_NEEDS_WIDTH);
    cst **link = sprintf_state->csts_tail;
    cst *c = append_cst(text, made_here, s.pad, s.info);
    bool done;
    if (s.info & INFO_COLUMN_MODE) {
        int32_t pres = s.pres > s.fs ? int32_t(s.fs) : s.pres;
        c->size = uint32_t(s.fs);
        c->pres = pres ? pres : int32_t(s.fs);
        int status = add_column(c, !ends_line(s.next) || more);
        if (status == 2 && s.next == '\0') add_char('\n');
        done = status != 0;
    } else {
        layout_table(c, s.fs, s.pres);
        done = add_table(c) != 0;
    }
    if (done)
        unlink_cst(link);
    else
        count_pending(c);
}

// Numbers are converted in the "C" locale whatever the environment says.
locale_t c_locale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

void convert_number(const spec_t &s, svalue_t *v, bool more) {
    int type = s.info & INFO_T_MASK;
    static constexpr char letters[] = "dcoxXf";
    char letter = letters[type - INFO_T_DECIMAL];
    if (type == INFO_T_REAL ? v->type != T_REAL : v->type != T_NUMBER)
        error("ERROR: (s)printf(): Incorrect argument type to %%%c.\n", letter);

    char buf[512];
    int n;
    if (type == INFO_T_CHARACTER) {
        // A character 0 gives no character at all.
        buf[0] = char(v->u.number);
        n = buf[0] ? 1 : 0;
    } else {
        // The conversion text is built here from fixed pieces only.
        char conv[8];
        size_t k = 0;
        conv[k++] = '%';
        int sign = s.info & (INFO_SIGN_SPACE | INFO_SIGN_PLUS);
        if (sign == INFO_SIGN_SPACE) conv[k++] = ' ';
        if (sign == INFO_SIGN_PLUS) conv[k++] = '+';
        if (s.pres) conv[k++] = '.', conv[k++] = '*';
        conv[k++] = letter;
        conv[k] = '\0';
        int pres = s.pres > 99 ? 99 : s.pres;
        locale_t saved = uselocale(c_locale());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        if (type == INFO_T_REAL)
            n = s.pres ? snprintf(buf, sizeof buf, conv, pres, double(v->u.real))
                       : snprintf(buf, sizeof buf, conv, double(v->u.real));
        else if (type == INFO_T_DECIMAL)
            n = s.pres ? snprintf(buf, sizeof buf, conv, pres, v->u.number)
                       : snprintf(buf, sizeof buf, conv, v->u.number);
        else
            n = s.pres ? snprintf(buf, sizeof buf, conv, pres, unsigned(v->u.number))
                       : snprintf(buf, sizeof buf, conv, unsigned(v->u.number));
#pragma GCC diagnostic pop
        uselocale(saved);
        if (n < 0) n = 0;
        if (n >= int(sizeof buf)) n = sizeof buf - 1;
    }
    add_justified(buf, n, s.pad, s.fs, s.info, !ends_line(s.next) || more);
}

void free_clean() {
    free_svalue(&sprintf_state->clean, "sprintf clean");
    sprintf_state->clean = const0;
}

void convert_one(const spec_t &s, svalue_t *v, bool more) {
    int type = s.info & INFO_T_MASK;
    switch (type) {
    case INFO_T_SVALUE: {
        // The builder is released if printing raises (the master's apply).
        outbuffer_t text;
        outbuf_zero(&text);
        scope_guard release([&text] {
            if (text.buffer) free_malloc_string(text.buffer);
        });
        svalue_to_string(v, &text, 0, 0, 0);
        svalue_t &clean = sprintf_state->clean;
        if (text.buffer) {
            outbuf_fix(&text);
            clean = svalue_t{T_STRING, STRING_MALLOC, 0, {.string = text.buffer}};
            text.buffer = nullptr;
        } else {
            clean = svalue_t{T_STRING, STRING_CONSTANT, 0, {.string = ""}};
        }
        convert_text(s, &clean, true, more);
        break;
    }
    case INFO_T_BAD:
        sprintf_error(SPRINTF_ERR_BAD_FORMAT);
    case INFO_T_NULL:
        fprintf(stderr, "/%s: (s)printf: INFO_T_NULL.... found.\n",
                current_object && current_object->name ? current_object->name : "");
        add_char('%');
        break;
    case INFO_T_TEXT:
        if (v->type == T_NUMBER && v->u.number == 0) {
            svalue_t &clean = sprintf_state->clean;
            clean = svalue_t{T_STRING, STRING_CONSTANT, 0, {.string = "0"}};
            convert_text(s, &clean, true, more);
        } else if (v->type == T_STRING) {
            convert_text(s, v, false, more);
        } else {
            sprintf_error(SPRINTF_ERR_NOT_STRING);
        }
        break;
    default:
        if (type == 14 || type == 15) sprintf_error(SPRINTF_ERR_INT_CONVERSION);
        if (!(type & INFO_T_INT)) sprintf_error(SPRINTF_ERR_NO_CONVERSION);
        convert_number(s, v, more);
        break;
    }
    free_clean();
}

void convert(const spec_t &s, const args_t &a) {
    svalue_t *arg = current_arg(a);
    if (!(s.info & INFO_EACH_ELEMENT)) {
        convert_one(s, arg, false);
        return;
    }
    if (arg->type != T_ARRAY) sprintf_error(SPRINTF_ERR_NOT_ARRAY);
    // Our own reference: a master apply during "%O" may drop the argument's.
    svalue_t held;
    assign_svalue_no_free(&held, arg);
    scope_guard release([&held] { free_svalue(&held, "sprintf each"); });
    array_t *items = held.u.arr;
    for (uint32_t k = 0; k < items->size; k++)
        convert_one(s, &items->item[k], k + 1 < items->size);
}

void format(const char *fmt, const args_t &a) {
    size_t i = 0, last = 0;
    for (;;) {
        char c = fmt[i];
        if (c != '%' && c != '\n' && c != '\0') {
            i++;
            continue;
        }
        add_text(fmt + last, int64_t(i - last));
        if (c == '%') {
            if (fmt[i + 1] == '%') {
                add_char('%');
                i += 2;
            } else {
                i++;
                spec_t s = parse_spec(fmt, i, a);
                convert(s, a);
            }
            last = i;
            continue;
        }
        if (!sprintf_state->csts) {
            if (c == '\0') return;
            add_char('\n');
        } else {
            flush_pending(c == '\n');
            if (c == '\0') return;
        }
        last = ++i;
    }
}

} // namespace

void push_sprintf_state() {
    auto *state = static_cast<sprintf_state_t *>(xalloc(sizeof(sprintf_state_t)));
    outbuf_zero(&state->obuff);
    state->csts = nullptr;
    state->cur_arg = -1;
    state->clean = const0;
    state->next = sprintf_state;
    state->csts_tail = &state->csts;
    state->line_start = 0;
    state->printing = 0;
    state->silent = 0;
    sprintf_state = state;
}

void pop_sprintf_state() {
    sprintf_state_t *state = sprintf_state;
    if (!state) return;
    sprintf_state = state->next;
    if (state->obuff.buffer) free_malloc_string(state->obuff.buffer);
    while (cst *c = state->csts) {
        state->csts = c->next;
        free_cst(c);
    }
    free_svalue(&state->clean, "pop_sprintf_state");
    xfree(state);
}

char *string_print_formatted(const char *format_str, int argc, svalue_t *argv) {
    // Room for the handler first, so that an overflow leaves no state behind.
    check_stack(1);
    // Every "%O" of the call shares one budget of values to visit, so that
    // texts cut by a precision or a table cell cannot add up without bound.
    print_call_budget budget;
    push_sprintf_state();
    // Releasing this slot pops the state: an error anywhere below cleans up
    // while the stack unwinds.
    *++sp = svalue_t{T_ERROR_HANDLER, 0, 0, {.error_handler = pop_sprintf_state}};
    format(format_str, args_t{argc, argv});
    outbuffer_t result = sprintf_state->obuff;
    outbuf_zero(&sprintf_state->obuff);
    pop_stack();
    if (!result.buffer) return nullptr;
    if (result.real_size == 0) {
        free_malloc_string(result.buffer);
        return nullptr;
    }
    outbuf_fix(&result);
    return result.buffer;
}

void f_sprintf() {
    int num_arg = st_num_arg;
    svalue_t *args = sp - num_arg + 1;
    char *text = string_print_formatted(args[0].u.string, num_arg - 1, args + 1);
    pop_n_elems(num_arg);
    if (text)
        push_malloced_string(text);
    else
        push_constant_string("");
}

void f_printf() {
    int num_arg = st_num_arg;
    if (command_giver) {
        svalue_t *args = sp - num_arg + 1;
        char *text = string_print_formatted(args[0].u.string, num_arg - 1, args + 1);
        // Kept until it is handed on, also through an error.
        scope_guard release([text] {
            if (text) free_malloc_string(text);
        });
        if (text) tell_object(command_giver, text, int(COUNTED_STRLEN(text)));
    }
    pop_n_elems(num_arg);
}
