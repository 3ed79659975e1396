// Splitting a string into an array of pieces and joining the string items of
// an array (the back ends of explode and implode).
#include <cstring>
#include <string_view>

#include "base/config.h"
#include "base/errors.h"
#include "values/array.h"
#include "values/stralloc.h"

namespace {

// A new private string holding the text.
char *new_piece(std::string_view text) {
    char *s = int_new_string(text.size());
    memcpy(s, text.data(), text.size());
    s[text.size()] = '\0';
    return s;
}

void set_malloced_string(svalue_t *slot, char *s) {
    slot->type = T_STRING;
    slot->subtype = STRING_MALLOC;
    slot->u.string = s;
}

} // namespace

array_t *explode_string(const char *str, int slen, const char *del, int dlen) {
    if (slen <= 0) return &the_null_array;
    std::string_view text(str, static_cast<size_t>(slen));
    int limit = array_size_limit();

    if (dlen <= 0) {
        int n = slen < limit ? slen : limit;
        array_t *r = allocate_empty_array(n);
        for (int i = 0; i < n; i++)
            set_malloced_string(&r->item[i], new_piece(text.substr(i, 1)));
        return r;
    }

    std::string_view d(del, static_cast<size_t>(dlen));
    if (text.starts_with(d)) text.remove_prefix(d.size());
    if (text.empty()) return &the_null_array;

    // Count the pieces: one more than the delimiters found without overlap,
    // less an empty last piece.
    int pieces = 1;
    size_t rest = 0; // where the text after the last delimiter begins
    for (size_t pos = text.find(d); pos != std::string_view::npos; pos = text.find(d, rest)) {
        pieces++;
        rest = pos + d.size();
    }
    if (rest == text.size()) pieces--;
    if (pieces > limit) pieces = limit;

    array_t *r = allocate_empty_array(pieces);
    size_t start = 0;
    for (int i = 0; i < pieces; i++) {
        size_t end = text.find(d, start);
        if (end == std::string_view::npos) end = text.size();
        set_malloced_string(&r->item[i], new_piece(text.substr(start, end - start)));
        start = end + d.size();
    }
    return r;
}

char *implode_string(array_t *a, const char *del, int dlen) {
    size_t dl = dlen > 0 ? static_cast<size_t>(dlen) : 0;
    size_t total = 0;
    bool first = true;
    for (uint32_t i = 0; i < a->size; i++) {
        if (a->item[i].type != T_STRING) continue;
        if (!first) total += dl;
        total += SVALUE_STRLEN(&a->item[i]);
        first = false;
    }
    if (total > static_cast<size_t>(max_string_length))
        error("Maximum string length exceeded in concatenation.\n");

    char *r = int_new_string(total);
    char *p = r;
    first = true;
    for (uint32_t i = 0; i < a->size; i++) {
        const svalue_t *v = &a->item[i];
        if (v->type != T_STRING) continue;
        if (!first && dl > 0) {
            memcpy(p, del, dl);
            p += dl;
        }
        size_t len = SVALUE_STRLEN(v);
        memcpy(p, v->u.string, len);
        p += len;
        first = false;
    }
    *p = '\0';
    return r;
}
