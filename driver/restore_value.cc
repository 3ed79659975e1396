// The save-syntax reader. A top-level container is read twice: a counting
// pass checks the structure and counts the elements of every container
// nested in it (in pre-order); the building pass then allocates each
// container with its exact size and fills it.
#include "driver/restore_value.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "values/array.h"
#include "values/class.h"
#include "values/mapping.h"
#include "values/stralloc.h"

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int error_of(char kind) {
    return kind == '[' ? ROB_MAPPING_ERROR : kind == '/' ? ROB_CLASS_ERROR : ROB_ARRAY_ERROR;
}

// ==== Counting pass ====

// Skips a string whose opening quote is at p; false when it has no end.
bool skip_string(char *&p) {
    for (p++; *p != '"'; p++) {
        if (!*p) return false;
        if (*p == '\\' && !*++p) return false;
    }
    p++;
    return true;
}

// p at "(" and its kind character; counts go to counts in pre-order.
int count_container(char *&p, std::vector<int> &counts, int depth) {
    char kind = p[1];
    if (depth > MAX_RESTORE_DEPTH) return error_of(kind);
    p += 2;
    size_t me = counts.size();
    counts.push_back(0);
    int n = 0;
    for (;;) {
        bool closing = kind == '[' ? (p[0] == ']' && p[1] == ')' && n % 2 == 0)
                                   : ((p[0] == '}' || p[0] == '/') && p[1] == ')');
        if (closing) {
            p += 2;
            counts[me] = n;
            return 0;
        }
        char sep = kind == '[' && n % 2 == 0 ? ':' : ',';
        if (*p == '"') {
            if (!skip_string(p)) return error_of(kind);
        } else if (*p == '(' && (p[1] == '{' || p[1] == '[' || p[1] == '/')) {
            if (int e = count_container(p, counts, depth + 1)) return e;
        } else {
            char *end = strchr(p, sep);
            if (!end) return error_of(kind);
            p = end;
        }
        if (*p != sep) return error_of(kind);
        p++;
        n++;
    }
}

// ==== Building pass ====

struct reader_t {
    std::vector<int> counts;
    size_t next = 0;
};

// A string whose opening quote is at p, decoded in place; p ends after the
// closing quote. False when it has no end.
bool read_string(char *&p, char **start, size_t *len) {
    char *out = ++p;
    *start = out;
    for (; *p != '"'; p++) {
        if (!*p) return false;
        if (*p == '\\') {
            if (!*++p) return false;
            *out++ = *p;
        } else {
            *out++ = *p == '\r' ? '\n' : *p;
        }
    }
    *len = static_cast<size_t>(out - *start);
    p++;
    return true;
}

void set_malloced_string(svalue_t *v, const char *s, size_t len) {
    char *copy = int_new_string(len);
    memcpy(copy, s, len);
    copy[len] = '\0';
    *v = svalue_t{T_STRING, STRING_MALLOC, 0, {.string = copy}};
}

// "e", a sign and digits: the power of ten; false when malformed.
bool read_exponent(char *&p, float *scale) {
    p++;
    if (*p != '+' && *p != '-') return false;
    bool neg = *p++ == '-';
    if (!is_digit(*p)) return false;
    int e = 0;
    while (is_digit(*p)) {
        if (e < 100) e = e * 10 + (*p - '0');
        p++;
    }
    float f = 1.0f;
    for (int i = 0; i < e; i++)
        f = neg ? f / 10.0f : f * 10.0f;
    *scale = f;
    return true;
}

// A number or float at p; the character that ends it is consumed.
int read_number(char *&p, svalue_t *v) {
    bool neg = *p == '-';
    if (neg && !is_digit(*++p)) return ROB_NUMERIC_ERROR;
    uint32_t n = 0;
    while (is_digit(*p))
        n = n * 10 + static_cast<uint32_t>(*p++ - '0');
    if (*p == '.' || *p == 'e') {
        float f = static_cast<float>(n);
        if (*p == '.') {
            p++;
            if (!is_digit(*p) && *p) return ROB_NUMERIC_ERROR;
            float place = 0.1f;
            for (; is_digit(*p); p++, place /= 10.0f)
                f += static_cast<float>(*p - '0') * place;
        }
        if (*p == 'e') {
            float scale;
            if (!read_exponent(p, &scale)) return ROB_NUMERIC_ERROR;
            f *= scale;
        }
        *v = svalue_t{T_REAL, 0, 0, {.real = neg ? -f : f}};
    } else {
        *v = svalue_t{T_NUMBER, 0, 0, {.number = static_cast<int32_t>(neg ? 0u - n : n)}};
    }
    if (*p) p++;
    return 0;
}

int build_container(char *&p, reader_t &r, svalue_t *v);

// One element of a container of the given kind; the separator after it is
// consumed. A key of a mapping becomes a shared string.
int build_element(char *&p, reader_t &r, char kind, bool key, svalue_t *v) {
    *v = const0;
    switch (*p) {
    case '"': {
        char *s;
        size_t len;
        if (!read_string(p, &s, &len)) return error_of(kind);
        if (key)
            *v = svalue_t{T_STRING, STRING_SHARED, 0, {.string = make_shared_string_len(s, len)}};
        else
            set_malloced_string(v, s, len);
        if (*p) p++;
        return 0;
    }
    case '(':
        if (int e = build_container(p, r, v)) return e;
        if (*p) p++;
        return 0;
    case ',':
    case ':':
        p++;
        return 0;
    default:
        if (*p == '-' || is_digit(*p)) return read_number(p, v);
        return error_of(kind);
    }
}

// Holds a partly built value; released unless taken, also when an error
// (the mapping-size limit, the array-size limit) unwinds through.
struct held_value {
    svalue_t v = const0;
    held_value() = default;
    held_value(const held_value &) = delete;
    held_value &operator=(const held_value &) = delete;
    ~held_value() { free_svalue(&v, "restore_svalue"); }
    svalue_t take() {
        svalue_t t = v;
        v = const0;
        return t;
    }
};

void skip_closing(char *&p) {
    for (int k = 0; k < 2 && *p; k++)
        p++;
}

int build_container(char *&p, reader_t &r, svalue_t *v) {
    char kind = p[1];
    if (kind != '{' && kind != '[' && kind != '/') return ROB_GENERAL_ERROR;
    if (r.next >= r.counts.size()) return error_of(kind);
    int n = r.counts[r.next++];
    p += 2;
    held_value result;
    if (kind == '[') {
        result.v = svalue_t{T_MAPPING, 0, 0, {.map = allocate_mapping(n / 2)}};
        for (int i = 0; i < n / 2; i++) {
            held_value key, value;
            if (int e = build_element(p, r, kind, true, &key.v)) return e;
            if (int e = build_element(p, r, kind, false, &value.v)) return e;
            svalue_t *slot = find_for_insert(result.v.u.map, &key.v, 1);
            *slot = value.take();
        }
    } else {
        bool is_class = kind == '/';
        array_t *a = is_class ? allocate_class_by_size(n) : allocate_array(n);
        result.v = svalue_t{static_cast<int16_t>(is_class ? T_CLASS : T_ARRAY), 0, 0, {.arr = a}};
        for (int i = 0; i < n; i++)
            if (int e = build_element(p, r, kind, false, &a->item[i])) return e;
    }
    skip_closing(p);
    *v = result.take();
    return 0;
}

} // namespace

int restore_svalue(char *cp, svalue_t *v) {
    *v = const0;
    switch (*cp) {
    case '"': {
        char *p = cp, *s;
        size_t len;
        if (!read_string(p, &s, &len) || *p) return ROB_STRING_ERROR;
        set_malloced_string(v, s, len);
        return 0;
    }
    case '(': {
        if (cp[1] != '{' && cp[1] != '[' && cp[1] != '/') return ROB_GENERAL_ERROR;
        reader_t r;
        char *p = cp;
        if (int e = count_container(p, r.counts, 1)) return e;
        p = cp;
        int e = build_container(p, r, v);
        if (e) *v = const0;
        return e;
    }
    default:
        if (*cp == '-' || is_digit(*cp)) {
            char *p = cp;
            int e = read_number(p, v);
            if (e) *v = const0;
            return e;
        }
        return 0;
    }
}
