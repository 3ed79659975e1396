// terminal_colour: replaces the colour tokens of a text by the codes of a
// terminal and can wrap the text to a screen width with an indentation.
//
// "%^" delimits tokens: the text is cut at every "%^" into parts (empty
// ones dropped), and a part that is a string key of the code mapping with a
// string value is a code, replaced by that value; every other part is
// text. When wrapping, codes take no columns, text characters one each,
// and a tab moves to the next tab column. A line breaks once its column
// passes the width (a tab can jump past width + 1, and an indented
// continuation can start past it; waiting for exactly width + 1 would
// never break such a line again). The result is cut at the maximum string
// length.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/config.h"
#include "compiler/efun_table.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

constexpr std::string_view DELIMITER = "%^";

// One part of the text: a run of text, or the value of a code.
struct part_t {
    std::string_view text;
    bool code;
};

// The value of the code that names, or null when it is text. A code's key
// is a shared string: text that is no shared string names no code.
const char *code_value(mapping_t *codes, std::string &name, size_t *len) {
    if (strlen(name.c_str()) != name.size()) return nullptr; // a zero byte: no key's text
    svalue_t *v = find_string_in_mapping(codes, name.c_str());
    if (v->type != T_STRING) return nullptr;
    *len = SVALUE_STRLEN(v);
    return v->u.string;
}

// Cuts text at every delimiter, dropping empty pieces.
std::vector<part_t> cut_parts(std::string_view text, mapping_t *codes) {
    std::vector<part_t> parts;
    std::string name;
    size_t from = 0;
    while (from <= text.size()) {
        size_t at = text.find(DELIMITER, from);
        if (at == std::string_view::npos) at = text.size();
        if (at > from) {
            name.assign(text.substr(from, at - from));
            size_t len = 0;
            const char *value = code_value(codes, name, &len);
            if (value)
                parts.push_back({std::string_view(value, len), true});
            else
                parts.push_back({text.substr(from, at - from), false});
        }
        from = at + DELIMITER.size();
    }
    return parts;
}

// Text that grows up to a limit and ignores what would pass it.
class bounded_text {
  public:
    explicit bounded_text(size_t limit) : limit_(limit) {}
    void add(std::string_view s) { text_.append(s.substr(0, limit_ - text_.size())); }
    void add(size_t n, char c) { text_.append(std::min(n, limit_ - text_.size()), c); }
    bool full() const { return text_.size() >= limit_; }
    const std::string &text() const { return text_; }

  private:
    std::string text_;
    size_t limit_;
};

// The wrapping of a sequence of parts into lines. The current line is kept
// (codes included) until it is complete, so that a break can go back to
// its last blank.
class line_wrapper {
  public:
    line_wrapper(int wrap, int indent, size_t limit)
        : out_(limit), wrap_(wrap), indent_(indent), limit_(limit) {}

    void code(std::string_view value) { line_.append(value.substr(0, room())); }

    // One character of text; last: it ends the last text part, and only
    // codes follow it.
    void put(char ch, bool last) {
        if (ch == '\n') {
            line_ += ch;
            new_line();
            if (!last) indent();
            return;
        }
        bool blank = ch == ' ' || ch == '\t';
        if (blank && col_ <= skip_) return; // blanks that begin a wrapped line
        line_ += ch;
        col_++;
        if (ch == '\t') col_ = col_ - (col_ - 1) % 8 + 8;
        if (blank) {
            blank_pos_ = line_.size() - 1;
            blank_col_ = col_;
        }
        if (col_ > wrap_) break_line(last);
    }

    // Nothing more can be added: the result is full.
    bool full() const { return room() == 0; }

    const std::string &finish() {
        out_.add(line_);
        line_.clear();
        return out_.text();
    }

  private:
    static constexpr size_t NO_BLANK = std::string::npos;

    size_t room() const {
        size_t used = out_.text().size() + line_.size();
        return used < limit_ ? limit_ - used : 0;
    }

    // Emits the first n characters of the line.
    void emit(size_t n) {
        out_.add(std::string_view(line_).substr(0, n));
        line_.erase(0, n);
    }

    // The line ends with the newline just added.
    void new_line() {
        emit(line_.size());
        col_ = 0;
        blank_pos_ = NO_BLANK;
        skip_ = -1;
    }

    void indent() {
        out_.add(static_cast<size_t>(indent_), ' ');
        col_ += indent_;
    }

    // The line passed the width: it breaks at its last blank, which becomes
    // the newline, or else before the character just added.
    void break_line(bool last) {
        bool carried_nothing = false;
        if (blank_pos_ != NO_BLANK) {
            line_[blank_pos_] = '\n';
            emit(blank_pos_ + 1);
            col_ -= blank_col_;
            carried_nothing = line_.empty();
        } else {
            char carried = line_.back();
            line_.pop_back();
            line_ += '\n';
            emit(line_.size());
            line_ += carried;
            col_ = 1;
        }
        blank_pos_ = NO_BLANK;
        skip_ = indent_;
        if (!(carried_nothing && last)) indent();
    }

    bounded_text out_;
    std::string line_;
    int wrap_, indent_;
    size_t limit_;
    int col_ = 0;
    size_t blank_pos_ = NO_BLANK; // the last blank of the line in line_
    int blank_col_ = 0;           // its column
    int skip_ = -1;               // blanks up to this column are dropped
};

std::string wrapped(const std::vector<part_t> &parts, int wrap, int indent, size_t limit) {
    size_t last_text = parts.size();
    for (size_t i = 0; i < parts.size(); i++)
        if (!parts[i].code) last_text = i;
    line_wrapper w(wrap, indent, limit);
    for (size_t i = 0; i < parts.size() && !w.full(); i++) {
        std::string_view s = parts[i].text;
        if (parts[i].code) {
            w.code(s);
            continue;
        }
        for (size_t z = 0; z < s.size() && !w.full(); z++)
            w.put(s[z], i == last_text && z + 1 == s.size());
    }
    return w.finish();
}

std::string joined(const std::vector<part_t> &parts, size_t limit) {
    bounded_text out(limit);
    for (size_t i = 0; i < parts.size() && !out.full(); i++)
        out.add(parts[i].text);
    return out.text();
}

int32_t number_argument(svalue_t *v, int arg) {
    if (v->type != T_NUMBER) bad_argument(v, T_NUMBER, arg, F_TERMINAL_COLOUR);
    return v->u.number;
}

} // namespace

void f_terminal_colour() {
    int num_arg = st_num_arg;
    svalue_t *arg = sp - num_arg + 1;
    int32_t wrap = 0, indent = 0;
    if (num_arg >= 3) wrap = number_argument(arg + 2, 3);
    if (num_arg >= 4) indent = number_argument(arg + 3, 4);
    if (wrap != 0) {
        if (wrap < 2) wrap = 2;
        if (indent < 0 || indent >= wrap - 1) indent = wrap - 2;
    }

    std::string_view text(arg->u.string, SVALUE_STRLEN(arg));
    bool has_tokens = text.find(DELIMITER) != std::string_view::npos;
    if (!has_tokens && wrap == 0) {
        pop_n_elems(num_arg - 1); // the text itself
        return;
    }
    std::vector<part_t> parts;
    if (has_tokens)
        parts = cut_parts(text, arg[1].u.map);
    else
        parts.push_back({text, false});
    size_t limit = static_cast<size_t>(max_string_length);
    std::string result = wrap ? wrapped(parts, wrap, indent, limit) : joined(parts, limit);

    char *t = int_new_string(result.size());
    memcpy(t, result.data(), result.size());
    t[result.size()] = '\0';
    pop_n_elems(num_arg);
    push_malloced_string(t);
}
