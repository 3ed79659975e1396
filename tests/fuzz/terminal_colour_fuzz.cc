// Fuzz target for terminal_colour: the input is a wrap-width byte, an
// indentation byte, then the text (to the first zero byte), coloured with a
// fixed mapping whose codes are bytes 1 to 4 (and one key whose value is
// no string). Checks, under a maximum string length of 64:
// - without wrapping, the result is that of a plain std::string reference;
// - wrapping loses and adds nothing but blanks, tabs and newlines;
// - a text of one long word is cut into lines of the expected lengths;
// - without tabs, and with every word short enough to fit after the
//   indentation, no line is wider than the wrap width.
// Any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/config.h"
#include "base/errors.h"
#include "compiler/efun_table.h"
#include "interpreter/frame.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

constexpr size_t MAX_LENGTH = 64;

struct code_t {
    const char *key, *value;
};
constexpr code_t codes[] = {{"R", "\x01"}, {"GG", "\x02\x02\x02"}, {"%", "\x03"}, {"^", "\x04"}};
constexpr const char *NUMBER_KEY = "N"; // a key whose value is 5

mapping_t *code_mapping;

[[noreturn]] void differs(const char *what, const std::string &text, int wrap, int indent,
                          const std::string &got) {
    fprintf(stderr, "%s: \"%s\" wrap %d indent %d gave \"%s\"\n", what, text.c_str(), wrap,
            indent, got.c_str());
    abort();
}

bool is_code_byte(char c) {
    return c >= 1 && c <= 4;
}

// The reference without wrapping: cut at every "%^", empty pieces dropped,
// keys replaced by their string values.
std::string reference(const std::string &text) {
    if (text.find("%^") == std::string::npos) return text;
    std::string out;
    size_t from = 0;
    while (from <= text.size()) {
        size_t at = text.find("%^", from);
        if (at == std::string::npos) at = text.size();
        std::string part = text.substr(from, at - from);
        const char *value = nullptr;
        for (const code_t &c : codes)
            if (part == c.key) value = c.value;
        out += value ? value : part;
        from = at + 2;
    }
    return out.substr(0, MAX_LENGTH);
}

std::string colour(const std::string &text, int num_arg, int wrap, int indent) {
    char *t = int_new_string(text.size());
    memcpy(t, text.data(), text.size());
    t[text.size()] = '\0';
    push_malloced_string(t);
    code_mapping->ref++;
    push_refed_mapping(code_mapping);
    if (num_arg >= 3) push_number(wrap);
    if (num_arg >= 4) push_number(indent);
    st_num_arg = num_arg;
    f_terminal_colour();
    if (sp->type != T_STRING) abort();
    std::string s(sp->u.string, SVALUE_STRLEN(sp));
    pop_stack();
    return s;
}

std::string without_blanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n') out += c;
    return out;
}

// The lines of one word of n characters: the first of `wrap` characters,
// the others indented, each of wrap - indent characters.
std::string long_word_reference(const std::string &word, size_t wrap, size_t indent) {
    std::string out = word.substr(0, wrap);
    for (size_t at = wrap; at < word.size(); at += wrap - indent)
        out += "\n" + std::string(indent, ' ') + word.substr(at, wrap - indent);
    return out;
}

// Every word (run of characters that are no blank or newline) fits on a
// line after the indentation.
bool words_fit(const std::string &s, size_t room) {
    size_t run = 0;
    for (char c : s) {
        run = c == ' ' || c == '\n' ? 0 : run + 1;
        if (run > room) return false;
    }
    return true;
}

size_t widest_line(const std::string &s) {
    size_t widest = 0, width = 0;
    for (char c : s) {
        if (c == '\n')
            width = 0;
        else if (!is_code_byte(c))
            widest = std::max(widest, ++width);
    }
    return widest;
}

void check(const std::string &text, int wrap_arg, int indent_arg) {
    std::string plain = reference(text);
    if (colour(text, 2, 0, 0) != plain) differs("without wrapping", text, 0, 0, plain);

    std::string wrapped = colour(text, 4, wrap_arg, indent_arg);
    if (wrap_arg == 0) {
        if (wrapped != plain) differs("width 0", text, 0, indent_arg, wrapped);
        return;
    }
    if (wrapped.size() > MAX_LENGTH) differs("too long", text, wrap_arg, indent_arg, wrapped);
    int wrap = wrap_arg < 2 ? 2 : wrap_arg;
    int indent = indent_arg < 0 || indent_arg >= wrap - 1 ? wrap - 2 : indent_arg;
    // Cut results may have lost different characters: compare whole ones.
    if (plain.size() < MAX_LENGTH && wrapped.size() < MAX_LENGTH &&
        without_blanks(wrapped) != without_blanks(plain))
        differs("wrapping changed the text", text, wrap_arg, indent_arg, wrapped);
    bool one_word = text.find_first_of(" \t\n") == std::string::npos &&
                    text.find("%^") == std::string::npos;
    if (one_word && wrapped.size() < MAX_LENGTH &&
        wrapped != long_word_reference(text, size_t(wrap), size_t(indent)))
        differs("a long word", text, wrap_arg, indent_arg, wrapped);
    if (text.find('\t') == std::string::npos && words_fit(plain, size_t(wrap - indent)) &&
        widest_line(wrapped) > size_t(wrap))
        differs("a line wider than the width", text, wrap_arg, indent_arg, wrapped);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = false;
    if (!started) {
        config_int[CFG_HASH_TABLE_SIZE - BASE_CONFIG_INT] = 1024;
        config_int[CFG_MAX_MAPPING_SIZE - BASE_CONFIG_INT] = 200;
        init_strings();
        init_constant_values();
        init_instrs();
        max_string_length = MAX_LENGTH;
        code_mapping = allocate_mapping(8);
        for (const code_t &c : codes)
            add_mapping_string(code_mapping, c.key, c.value);
        add_mapping_pair(code_mapping, NUMBER_KEY, 5);
        started = true;
    }
    if (size < 2) return 0;
    int wrap = int8_t(data[0]) % 24, indent = int8_t(data[1]) % 24;
    std::string text;
    for (size_t i = 2; i < size && data[i] && text.size() < MAX_LENGTH; i++)
        text += is_code_byte(char(data[i])) ? 'x' : char(data[i]);

    svalue_t *base = sp;
    try {
        check(text, wrap, indent);
    } catch (const error_unwind &) {
        abort(); // terminal_colour raises no error for these arguments
    }
    if (sp != base) abort();
    return 0;
}
