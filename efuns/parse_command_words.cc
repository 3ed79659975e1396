// Number words and plurals for parse_command. The number words are written
// without blank or hyphen ("twentyone", "twentyfirst"); plurals follow the
// common English endings with a short list of irregular nouns.
#include "efuns/parse_command_words.h"

#include <cctype>
#include <climits>
#include <vector>

namespace {

// ==== Number words ====

constexpr const char *num1[] = {
    "",        "one",     "two",       "three",    "four",     "five",    "six",
    "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};
constexpr const char *num10[] = {"",      "",      "twenty",  "thirty", "forty",
                                 "fifty", "sixty", "seventy", "eighty", "ninety"};
constexpr const char *ord1[] = {
    "",           "first",      "second",     "third",       "fourth",
    "fifth",      "sixth",      "seventh",    "eighth",      "ninth",
    "tenth",      "eleventh",   "twelfth",    "thirteenth",  "fourteenth",
    "fifteenth",  "sixteenth",  "seventeenth", "eighteenth", "nineteenth"};
constexpr const char *ord10[] = {"",      "",      "twenty",  "thirty", "forty",
                                 "fifty", "sixty", "seventy", "eighty", "ninety"};
constexpr const char *sord10[] = {"",          "",          "twentieth",  "thirtieth",
                                  "fortieth",  "fiftieth",  "sixtieth",   "seventieth",
                                  "eightieth", "ninetieth"};

// Digits as the C library's "%d" reads them (white space, a sign), held to
// the 32-bit range: 0 or more is a number, a negative one is refused.
enum class digits { none, number, negative };
digits read_digits(std::string_view w, int32_t *number) {
    size_t i = 0;
    while (i < w.size() && isspace(static_cast<unsigned char>(w[i])))
        i++;
    bool negative = false;
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) negative = w[i++] == '-';
    if (i >= w.size() || !isdigit(static_cast<unsigned char>(w[i]))) return digits::none;
    int64_t n = 0;
    for (; i < w.size() && isdigit(static_cast<unsigned char>(w[i])); i++)
        if (n <= INT32_MAX) n = n * 10 + (w[i] - '0');
    if (negative && n != 0) return digits::negative;
    *number = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    return digits::number;
}

// 10t + u when w is the tens word of t (round: the word for a multiple of
// ten, when the table has its own) followed by the units word; -1 otherwise.
int table_number(std::string_view w, const char *const *tens, const char *const *round,
                 const char *const *units) {
    for (int t = 0; t < 10; t++)
        for (int u = 0; u < 10; u++) {
            std::string_view head = u == 0 && round ? round[t] : tens[t];
            std::string_view tail = t < 2 ? units[10 * t + u] : units[u];
            if (w.size() == head.size() + tail.size() && w.starts_with(head) &&
                w.ends_with(tail))
                return 10 * t + u;
        }
    return -1;
}

// ==== Plurals ====

struct irregular_t {
    const char *singular, *plural;
};
constexpr irregular_t irregulars[] = {
    {"corpse", "corpses"}, {"tooth", "teeth"}, {"foot", "feet"},     {"man", "men"},
    {"woman", "women"},    {"child", "children"}, {"sheep", "sheep"}, {"goose", "geese"},
    {"mouse", "mice"},     {"deer", "deer"},   {"moose", "moose"}};

bool is_vowel(char c) {
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

std::string with_ending(std::string_view w, size_t cut, const char *ending) {
    std::string pbuf(w.substr(0, w.size() - cut));
    return pbuf + ending;
}

} // namespace

bool parse_number_word(std::string_view word, const char *allword, size_t allword_len,
                       int32_t *number) {
    switch (read_digits(word, number)) {
    case digits::number:
        return true;
    case digits::negative:
        return false;
    case digits::none:
        break;
    }
    if (allword && word == std::string_view(allword, allword_len)) {
        *number = 0;
        return true;
    }
    int n = table_number(word, num10, nullptr, num1);
    if (n >= 0) {
        *number = n;
        return true;
    }
    n = table_number(word, ord10, sord10, ord1);
    if (n >= 0) {
        *number = -n;
        return true;
    }
    return false;
}

std::string parse_one_plural(std::string_view w) {
    // "ox" is too short for the rules below, and "box" is not its kin.
    if (w == "ox") return "oxen";
    if (w.size() < 3 || w.size() > 91) return std::string(w);
    char last = w.back(), before = w[w.size() - 2];
    switch (last) {
    case 'e':
        if (before == 'f') return with_ending(w, 2, "ves");
        break;
    case 'f':
        return with_ending(w, 1, "ves");
    case 'h':
        if (before == 's' || before == 'c') return with_ending(w, 0, "es");
        break;
    case 's':
    case 'x':
        return with_ending(w, 0, "es");
    case 'y':
        if (!is_vowel(before) || (before == 'u' && w[w.size() - 3] == 'q'))
            return with_ending(w, 1, "ies");
        break;
    }
    for (const irregular_t &i : irregulars)
        if (w == i.singular) return i.plural;
    return with_ending(w, 0, "s");
}

std::string parse_to_plural(std::string_view noun) {
    if (noun.find(' ') == std::string_view::npos) return parse_one_plural(noun);
    // The words exactly as written between the blanks.
    std::vector<std::string_view> words;
    for (size_t start = 0;;) {
        size_t blank = noun.find(' ', start);
        words.push_back(noun.substr(start, blank - start));
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    std::vector<std::string> out(words.begin(), words.end());
    bool has_of = false;
    for (size_t i = 1; i < words.size(); i++)
        if (words[i] == "of") {
            out[i - 1] = parse_one_plural(words[i - 1]);
            has_of = true;
        }
    // "pair of shoes" becomes "pairs of shoes", "red sword" "red swords".
    if (!has_of) out.back() = parse_one_plural(words.back());
    std::string plural = out[0];
    for (size_t i = 1; i < out.size(); i++)
        plural += " " + out[i];
    return plural;
}
