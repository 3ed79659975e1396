// pluralize: the plural of an English noun phrase, from a fixed list of
// irregular words and rules by the last letters of the last word.
//
// A phrase "x of y" takes the plural of x and keeps " of y" as it is; a
// leading article "a " or "an " goes. The change to the last word removes
// some letters from its end and appends a lower-case text; the letters
// kept keep their case.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "compiler/efun_table.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// How the end of the last word changes.
struct change_t {
    size_t removed;
    const char *appended;
};

struct irregular_t {
    const char *word;
    change_t change;
};

// The words the rules by ending get wrong (an empty text appended with
// nothing removed: the word stays as it is).
constexpr irregular_t irregulars[] = {
    {"are", {3, "is"}},      {"bus", {0, "es"}},       {"bonus", {0, "es"}},
    {"child", {0, "ren"}},   {"datum", {2, "a"}},      {"die", {1, "ce"}},
    {"deer", {0, ""}},       {"do", {0, "es"}},        {"dynamo", {0, "s"}},
    {"foot", {3, "eet"}},    {"fish", {0, ""}},        {"forum", {2, "a"}},
    {"fife", {0, "s"}},      {"goose", {4, "eese"}},   {"go", {0, "es"}},
    {"gum", {0, "s"}},       {"human", {0, "s"}},      {"have", {2, "s"}},
    {"index", {2, "ices"}},  {"louse", {4, "ice"}},    {"lotus", {0, "es"}},
    {"mackerel", {0, ""}},   {"moose", {0, ""}},       {"mouse", {4, "ice"}},
    {"matrix", {1, "ces"}},  {"ox", {0, "en"}},        {"pants", {0, ""}},
    {"roof", {0, "s"}},      {"remains", {0, ""}},     {"sniff", {0, "s"}},
    {"sheep", {0, ""}},      {"sphinx", {1, "ges"}},   {"staff", {2, "ves"}},
    {"safe", {0, "s"}},      {"shaman", {0, "s"}},     {"thief", {1, "ves"}},
    {"tooth", {4, "eeth"}},  {"vax", {0, "en"}},       {"virus", {0, "es"}},
    {"was", {2, "ere"}},
};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_word(std::string_view word, const char *entry) {
    if (word.size() != strlen(entry)) return false;
    for (size_t i = 0; i < word.size(); i++)
        if (lower(word[i]) != entry[i]) return false;
    return true;
}

bool is_vowel(char c) {
    return c && strchr("aeiou", c);
}

// The rules by ending: the last letter in either case, the letters before
// it as they are (upper case only where a rule names it). A word too short
// for a rule's letters has no such letter, and an empty word only gets "s".
change_t ending_rule(std::string_view word) {
    size_t n = word.size();
    if (n == 0) return {0, "s"};
    char before = n >= 2 ? word[n - 2] : '\0';
    char two_before = n >= 3 ? word[n - 3] : '\0';
    switch (lower(word[n - 1])) {
    case 'e':
        if (before == 'f' || before == 'F') return {2, "ves"};
        break;
    case 'f':
        if (before == 'e' || before == 'E') return {0, "s"};
        if (before == 'f' || before == 'F') return {2, "ves"};
        return {1, "ves"};
    case 'h':
        if (before == 'c' || before == 's') return {0, "es"};
        break;
    case 'n':
        if (before == 'a' && two_before == 'm') return {3, "men"};
        break;
    case 'o':
        if (before != 'o') return {0, "es"};
        break;
    case 's':
        if (before == 'i') return {2, "es"};
        if (before == 'u') return {2, "i"};
        if (before == 'a' || before == 'e' || before == 'o') return {0, "ses"};
        return {0, "es"};
    case 'x':
        return {0, "es"};
    case 'y':
        if (!is_vowel(before)) return {1, "ies"};
        break;
    case 'z':
        if (is_vowel(before)) return {0, "zes"};
        return {0, "es"};
    }
    return {0, "s"};
}

change_t plural_change(std::string_view word) {
    for (const irregular_t &entry : irregulars)
        if (same_word(word, entry.word)) return entry.change;
    return ending_rule(word);
}

// A leading article of the phrase head, or 0.
size_t article_length(std::string_view head) {
    bool a = !head.empty() && (head[0] == 'a' || head[0] == 'A');
    if (a && head.size() >= 2 && head[1] == ' ') return 2;
    if (a && head.size() >= 3 && head[1] == 'n' && head[2] == ' ') return 3;
    return 0;
}

// The plural of a phrase as a new counted string, or null for the empty
// phrase.
char *pluralize(std::string_view phrase) {
    if (phrase.empty()) return nullptr;
    size_t of = std::min(phrase.find(" of "), phrase.size());
    std::string_view head = phrase.substr(0, of), rest = phrase.substr(of);
    head.remove_prefix(article_length(head));
    size_t blank = head.rfind(' ');
    change_t change = plural_change(blank == std::string_view::npos ? head : head.substr(blank + 1));

    std::string_view kept = head.substr(0, head.size() - change.removed);
    size_t alen = strlen(change.appended);
    char *t = int_new_string(kept.size() + alen + rest.size());
    char *p = t;
    memcpy(p, kept.data(), kept.size());
    p += kept.size();
    memcpy(p, change.appended, alen);
    p += alen;
    memcpy(p, rest.data(), rest.size());
    p[rest.size()] = '\0';
    return t;
}

} // namespace

void f_pluralize() {
    char *t = pluralize(std::string_view(sp->u.string, SVALUE_STRLEN(sp)));
    pop_stack();
    if (t)
        push_malloced_string(t);
    else
        push_number(0);
}
