// The save syntax: measuring and writing the text of a value, and reading it
// back (a counting pass over a container's whole text, then a building pass
// that allocates each container with its count).
#include "driver/save_format.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/errors.h"
#include "values/array.h"
#include "values/class.h"
#include "values/mapping.h"
#include "values/stralloc.h"

namespace {

constexpr svalue_t ZERO = {T_NUMBER, 0, 0, {.number = 0}};

constexpr int NUMBER_TEXT_MAX = 12; // "-2147483648"
constexpr int FLOAT_TEXT_MAX = 64;  // the largest float takes 47 characters

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// ==== Writing ====

int number_text(int32_t n, char *out) {
    return int(std::to_chars(out, out + NUMBER_TEXT_MAX, n).ptr - out);
}

// "%f" in any locale. "inf" and "nan" would never read back, so an infinity
// is written as the largest float of its sign and NaN as 0.
int float_text(float f, char *out) {
    if (std::isnan(f))
        f = 0.0f;
    else if (std::isinf(f))
        f = f < 0 ? -FLT_MAX : FLT_MAX;
    return int(std::to_chars(out, out + FLOAT_TEXT_MAX, f, std::chars_format::fixed, 6).ptr - out);
}

// A carriage return of the text itself is escaped: unescaped, it is how a
// newline is written, and would come back as one.
bool needs_escape(char c) {
    return c == '"' || c == '\\' || c == '\r';
}

[[noreturn]] void nested_too_deep() {
    error("Mappings and/or arrays nested too deep (%d) for save_object\n", MAX_SAVE_SVALUE_DEPTH);
}

struct size_walk {
    size_t total;
    size_t limit;

    bool over() const { return total > limit; }

    // The text of v and the one byte after it (separator or terminator);
    // depth counts the containers around v.
    void add(const svalue_t *v, int depth) {
        char tmp[FLOAT_TEXT_MAX];
        switch (v->type) {
        case T_NUMBER:
            total += size_t(number_text(v->u.number, tmp)) + 1;
            return;
        case T_REAL:
            total += size_t(float_text(v->u.real, tmp)) + 1;
            return;
        case T_STRING: {
            size_t len = SVALUE_STRLEN(v);
            total += len + 3;
            for (size_t i = 0; i < len; i++)
                total += needs_escape(v->u.string[i]);
            return;
        }
        case T_ARRAY:
        case T_CLASS: {
            if (depth >= MAX_SAVE_SVALUE_DEPTH) nested_too_deep();
            total += 5;
            const array_t *a = v->u.arr;
            for (uint32_t i = 0; i < a->size && !over(); i++)
                add(&a->item[i], depth + 1);
            return;
        }
        case T_MAPPING: {
            if (depth >= MAX_SAVE_SVALUE_DEPTH) nested_too_deep();
            total += 5;
            const mapping_t *m = v->u.map;
            for (uint32_t b = m->table_size + 1; b-- > 0 && !over();) {
                for (const mapping_node_t *n = m->table[b]; n && !over(); n = n->next) {
                    add(&n->values[0], depth + 1);
                    add(&n->values[1], depth + 1);
                }
            }
            return;
        }
        default: // objects, function pointers, buffers: the empty text
            total += 1;
            return;
        }
    }
};

void write_container(const svalue_t *items, uint32_t n, const char *open, const char *close,
                     char *&p);

void write_value(const svalue_t *v, char *&p) {
    switch (v->type) {
    case T_NUMBER:
        p += number_text(v->u.number, p);
        return;
    case T_REAL:
        p += float_text(v->u.real, p);
        return;
    case T_STRING: {
        const char *s = v->u.string;
        size_t len = SVALUE_STRLEN(v);
        *p++ = '"';
        for (size_t i = 0; i < len; i++) {
            char c = s[i];
            if (needs_escape(c))
                *p++ = '\\';
            else if (c == '\n')
                c = '\r';
            *p++ = c;
        }
        *p++ = '"';
        return;
    }
    case T_ARRAY:
        write_container(v->u.arr->item, v->u.arr->size, "({", "})", p);
        return;
    case T_CLASS:
        write_container(v->u.arr->item, v->u.arr->size, "(/", "/)", p);
        return;
    case T_MAPPING: {
        const mapping_t *m = v->u.map;
        *p++ = '(';
        *p++ = '[';
        for (uint32_t b = m->table_size + 1; b-- > 0;) {
            for (const mapping_node_t *n = m->table[b]; n; n = n->next) {
                write_value(&n->values[0], p);
                *p++ = ':';
                write_value(&n->values[1], p);
                *p++ = ',';
            }
        }
        *p++ = ']';
        *p++ = ')';
        return;
    }
    default:
        return;
    }
}

void write_container(const svalue_t *items, uint32_t n, const char *open, const char *close,
                     char *&p) {
    *p++ = open[0];
    *p++ = open[1];
    for (uint32_t i = 0; i < n; i++) {
        write_value(&items[i], p);
        *p++ = ',';
    }
    *p++ = close[0];
    *p++ = close[1];
}

// ==== Reading ====

// The code (and kind) of the container opened by "(" and c, or 0.
int container_code(char c) {
    switch (c) {
    case '{':
        return RESTORE_ERR_ARRAY;
    case '[':
        return RESTORE_ERR_MAPPING;
    case '/':
        return RESTORE_ERR_CLASS;
    default:
        return 0;
    }
}

// A value under construction, released unless it is handed on: an error,
// returned or raised (array size, mapping size), leaves nothing behind.
struct held {
    svalue_t v = ZERO;
    held() = default;
    held(const held &) = delete;
    held &operator=(const held &) = delete;
    ~held() { free_svalue(&v, "restore_svalue"); }
    svalue_t release() {
        svalue_t r = v;
        v = ZERO;
        return r;
    }
};

// Reads the quoted string at p (on its opening quote) into v, shared when
// asked (mapping keys are shared strings); p ends after the closing quote.
// False, with v untouched, when the closing quote is missing.
bool read_string(const char *&p, svalue_t *v, bool shared) {
    const char *q = p + 1;
    size_t len = 0;
    for (; *q != '"'; q++, len++) {
        if (!*q) return false;
        if (*q == '\\' && !*++q) return false; // a backslash must escape something
    }
    char *text = int_new_string(len);
    char *o = text;
    for (q = p + 1; *q != '"'; q++) {
        char c = *q;
        if (c == '\\')
            c = *++q;
        else if (c == '\r')
            c = '\n';
        *o++ = c;
    }
    p = q + 1;
    if (shared) {
        char *s = make_shared_string_len(text, len);
        FREE_MSTR(text);
        *v = svalue_t{T_STRING, STRING_SHARED, 0, {.string = s}};
    } else {
        *v = svalue_t{T_STRING, STRING_MALLOC, 0, {.string = text}};
    }
    return true;
}

// Reads the number at p ("-" or a digit) into v; p ends on the character
// after it, which the caller consumes. Integers wrap in 32 bits, so the most
// negative one reads back exactly. A float is converted from its whole text
// at once, so that every float the writer produces reads back unchanged.
int read_number(const char *&p, svalue_t *v) {
    const char *q = p;
    bool negative = *q == '-';
    if (negative) q++;
    if (!is_digit(*q)) return RESTORE_ERR_NUMBER;
    uint32_t n = 0;
    while (is_digit(*q))
        n = n * 10 + uint32_t(*q++ - '0');
    bool is_float = false;
    if (*q == '.') {
        is_float = true;
        q++;
        if (!is_digit(*q) && *q) return RESTORE_ERR_NUMBER; // a final "." counts as ".0"
        while (is_digit(*q))
            q++;
    }
    if (*q == 'e') {
        is_float = true;
        q++;
        if (*q != '+' && *q != '-') return RESTORE_ERR_NUMBER;
        q++;
        if (!is_digit(*q)) return RESTORE_ERR_NUMBER;
        while (is_digit(*q))
            q++;
    }
    if (!is_float) {
        *v = svalue_t{T_NUMBER, 0, 0, {.number = int32_t(negative ? 0u - n : n)}};
    } else {
        float f = 0.0f;
        auto r = std::from_chars(p, q, f, std::chars_format::general);
        // Beyond what a float holds (never written by the writer).
        if (r.ec != std::errc() || r.ptr != q) return RESTORE_ERR_NUMBER;
        *v = svalue_t{T_REAL, 0, 0, {.real = f}};
    }
    p = q;
    return 0;
}

class reader {
  public:
    int read(const char *text, svalue_t *v);

  private:
    int count(const char *&p, int code, int depth);
    int build(const char *&p, int code, svalue_t *v);
    int element(const char *&p, int code, char sep, svalue_t *v, bool key);

    std::vector<uint32_t> counts; // elements of each container, in pre-order
    size_t next = 0;
};

int reader::read(const char *text, svalue_t *v) {
    *v = ZERO;
    const char *p = text;
    if (*p == '"') {
        held s;
        if (!read_string(p, &s.v, false) || *p) return RESTORE_ERR_STRING;
        *v = s.release();
        return 0;
    }
    if (*p == '(') {
        int code = container_code(p[1]);
        if (!code) return RESTORE_ERR_GENERAL;
        const char *q = p + 2;
        counts.reserve(128);
        if (int e = count(q, code, 1)) return e;
        q = p + 2;
        return build(q, code, v);
    }
    if (*p == '-' || is_digit(*p)) return read_number(p, v);
    return 0; // anything else, the empty text included, is the number 0
}

// The counting pass over the container whose text starts at p (after its
// opening two characters), and every container inside it: checks that each
// element is followed by its separator ("," ; in mappings ":" after a key)
// and that the container is closed right, and records the counts. p ends
// after the closing two characters.
int reader::count(const char *&p, int code, int depth) {
    if (depth > MAX_SAVE_SVALUE_DEPTH) return code;
    size_t slot = counts.size();
    counts.push_back(0);
    bool mapping = code == RESTORE_ERR_MAPPING;
    uint32_t n = 0;
    for (;;) {
        char c = *p;
        if (!c) return code;
        if (p[1] == ')' && (c == '}' || c == '/' || c == ']')) {
            // "})" and "/)" close arrays and classes alike; a mapping closes
            // with "])" where a key would come.
            bool right = mapping ? c == ']' && n % 2 == 0 : c != ']';
            if (!right) return code;
            p += 2;
            counts[slot] = n;
            return 0;
        }
        char sep = mapping && n % 2 == 0 ? ':' : ',';
        if (c == '"') {
            for (p++; *p != '"'; p++) {
                if (!*p) return code;
                if (*p == '\\' && !*++p) return code;
            }
            p++;
        } else if (c == '(' && container_code(p[1])) {
            int sub = container_code(p[1]);
            p += 2;
            if (int e = count(p, sub, depth + 1)) return e;
        } else {
            while (*p && *p != sep)
                p++;
        }
        if (*p != sep) return code;
        p++;
        n++;
    }
}

// The building pass over one container (p after its opening characters).
int reader::build(const char *&p, int code, svalue_t *v) {
    uint32_t n = counts[next++];
    held result;
    if (code == RESTORE_ERR_MAPPING) {
        result.v = svalue_t{T_MAPPING, 0, 0, {.map = allocate_mapping(int(n / 2))}};
        mapping_t *m = result.v.u.map;
        for (uint32_t i = 0; i < n; i += 2) {
            held key, value;
            if (int e = element(p, code, ':', &key.v, true)) return e;
            if (int e = element(p, code, ',', &value.v, false)) return e;
            // A repeated key keeps the later value.
            svalue_t *slot = find_for_insert(m, &key.v, 1);
            *slot = value.release();
        }
    } else {
        bool is_class = code == RESTORE_ERR_CLASS;
        array_t *a = is_class ? allocate_class_by_size(int(n)) : allocate_array(int(n));
        result.v = svalue_t{int16_t(is_class ? T_CLASS : T_ARRAY), 0, 0, {.arr = a}};
        for (uint32_t i = 0; i < n; i++)
            if (int e = element(p, code, ',', &a->item[i], false)) return e;
    }
    p += 2;
    *v = result.release();
    return 0;
}

// One element of a container of kind code into v (which holds the number
// 0), and the separator after it.
int reader::element(const char *&p, int code, char sep, svalue_t *v, bool key) {
    char c = *p;
    if (c == '"') {
        if (!read_string(p, v, key)) return code;
    } else if (c == '(') {
        int sub = container_code(p[1]);
        if (!sub) return RESTORE_ERR_GENERAL;
        p += 2;
        if (int e = build(p, sub, v)) return e;
    } else if (c == '-' || is_digit(c)) {
        if (int e = read_number(p, v)) return e;
        if (*p != sep) return RESTORE_ERR_NUMBER;
    } else if (c != sep) {
        return code; // the empty element (the separator at once) is the number 0
    }
    if (*p != sep) return code;
    p++;
    return 0;
}

} // namespace

size_t svalue_save_size(const svalue_t *v, size_t limit) {
    size_walk w{0, limit};
    w.add(v, 0);
    return w.total;
}

void save_svalue(const svalue_t *v, char **buf) {
    write_value(v, *buf);
    **buf = '\0';
}

int restore_svalue(const char *text, svalue_t *v) {
    reader r;
    return r.read(text, v);
}

int safe_restore_svalue(const char *text, svalue_t *v) {
    svalue_t tmp;
    if (int e = restore_svalue(text, &tmp)) return e;
    free_svalue(v, "safe_restore_svalue");
    *v = tmp;
    return 0;
}
