// parse_command: matches a command line against a pattern of words and
// directives ("%s", "%w", "%d", "%i", "%l", "%o", "%p", quoted and optional
// words, "/" between alternatives) and hands what the directives found to
// the instruction's result slots. Objects are found by the nouns, plurals
// and adjectives they declare through applies; the master adds global lists,
// the prepositions and the word for "all".
//
// The state of a call sits on a stack of its own (an apply may call
// parse_command again), and a T_ERROR_HANDLER value on the value stack
// releases it when an error unwinds the call. The walk is iterative, and
// its work is charged to the evaluation budget: a long command against many
// candidates cannot hold the driver.
#include "efuns/parse_command.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/xalloc.h"
#include "driver/living_names.h"
#include "efuns/inventory.h"
#include "efuns/parse_command_words.h"
#include "interpreter/apply.h"
#include "interpreter/bytecode.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/upcalls.h"
#include "values/array.h"
#include "values/object.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// ==== The state of a call ====

// Per candidate, Id_list, Pluid_list and Adjid_list hold the number 0 (not
// asked yet), 1 (asked, no usable answer) or the array it gave.
struct parse_global_s {
    parse_global_s *next;
    array_t *Id_list, *Pluid_list, *Adjid_list;
    array_t *Id_list_d, *Pluid_list_d, *Adjid_list_d; // the master's, or null
    array_t *Prepos_list;
    char *Allword; // malloced copy, or null
    array_t *warr, *patarr, *obarr;
    svalue_t parse_ret; // the value of the directive that matched last
};
typedef parse_global_s parse_global_t;

parse_global_t *globals;

void release(array_t *&a) {
    if (a) free_array(a);
    a = nullptr;
}

// The handler's routine: the top state goes.
void parse_clean_up() {
    parse_global_t *g = globals;
    if (!g) return;
    globals = g->next;
    release(g->Id_list);
    release(g->Pluid_list);
    release(g->Adjid_list);
    release(g->Id_list_d);
    release(g->Pluid_list_d);
    release(g->Adjid_list_d);
    release(g->Prepos_list);
    release(g->warr);
    release(g->patarr);
    release(g->obarr);
    if (g->Allword) free_malloc_string(g->Allword);
    free_svalue(&g->parse_ret, "parse_clean_up");
    xfree(g);
}

void push_parse_globals() {
    check_stack(1);
    auto *g = static_cast<parse_global_t *>(xcalloc(1, sizeof(parse_global_t)));
    g->parse_ret = const0;
    g->next = globals;
    globals = g;
    *++sp = svalue_t{T_ERROR_HANDLER, 0, 0, {.error_handler = parse_clean_up}};
}

void pop_parse_globals() {
    pop_stack();
}

// ==== Small helpers ====

std::string_view text_of(const svalue_t *v) {
    return {v->u.string, SVALUE_STRLEN(v)};
}

char *new_text(std::string_view s) {
    char *p = int_new_string(s.size());
    memcpy(p, s.data(), s.size());
    return p;
}

svalue_t malloced_value(std::string_view s) {
    return svalue_t{T_STRING, STRING_MALLOC, 0, {.string = new_text(s)}};
}

// A copy of a that holds its own references (internal arrays may be larger
// than scripts may make).
array_t *private_copy(array_t *a) {
    array_t *r = int_allocate_empty_array(static_cast<int>(a->size));
    for (uint32_t i = 0; i < a->size; i++)
        assign_svalue_no_free(&r->item[i], &a->item[i]);
    return r;
}

object_t *live_object(const svalue_t *v) {
    return v->type == T_OBJECT && !(v->u.ob->flags & O_DESTRUCTED) ? v->u.ob : nullptr;
}

// A string split into words as the command is (one leading blank skipped,
// one trailing blank adding nothing).
std::vector<std::string_view> split_words(std::string_view s) {
    std::vector<std::string_view> words;
    if (s.starts_with(' ')) s.remove_prefix(1);
    if (s.empty()) return words;
    for (size_t start = 0;;) {
        size_t blank = s.find(' ', start);
        if (blank == std::string_view::npos) {
            words.push_back(s.substr(start));
            break;
        }
        words.push_back(s.substr(start, blank - start));
        start = blank + 1;
        if (start == s.size()) break;
    }
    return words;
}

// The kind of a pattern word: its first character, or for "%X" the letter
// X in lower case (0 for anything else after the "%").
char kind_of(std::string_view w) {
    if (w.empty()) return 0;
    if (w[0] != '%') return w[0];
    if (w.size() < 2 || !isalpha(static_cast<unsigned char>(w[1]))) return 0;
    return static_cast<char>(tolower(static_cast<unsigned char>(w[1])));
}

bool is_string_directive(std::string_view w) {
    return w.size() >= 2 && w[0] == '%' && kind_of(w) == 's';
}

// Comparisons per unit of the evaluation budget.
constexpr int STEPS_PER_COST = 16;
int steps_left = STEPS_PER_COST;

void charge(size_t steps) {
    if (steps < static_cast<size_t>(steps_left)) {
        steps_left -= static_cast<int>(steps);
        return;
    }
    steps -= static_cast<size_t>(steps_left);
    int64_t units = 1 + static_cast<int64_t>(steps / STEPS_PER_COST);
    steps_left = STEPS_PER_COST - static_cast<int>(steps % STEPS_PER_COST);
    // A signal handler may lower the budget while we run.
    volatile int32_t *cost = &eval_cost;
    int64_t left = *cost - units;
    *cost = static_cast<int32_t>(left < 0 ? 0 : left);
    if (left <= 0) eval_budget_exhausted();
}

// ==== The matcher ====

class matcher {
  public:
    matcher(parse_global_t *g, svalue_t *stack_args, int num_arg)
        : g_(g), stack_args_(stack_args), num_arg_(num_arg) {
        for (uint32_t i = 0; i < g->warr->size; i++)
            words_.push_back(text_of(&g->warr->item[i]));
        for (uint32_t i = 0; i < g->patarr->size; i++)
            pattern_.push_back(text_of(&g->patarr->item[i]));
    }

    // The whole pattern against the whole command.
    bool walk();

  private:
    parse_global_t *g_;
    svalue_t *stack_args_;
    int num_arg_;
    std::vector<std::string_view> words_, pattern_;
    size_t cix_ = 0;  // the next command word
    size_t pix_ = 0;  // the next pattern word
    int position_ = 0; // the position of the next value

    bool words_left() const { return cix_ < words_.size(); }
    void store(svalue_t v);
    void store_result();
    svalue_t joined(size_t from, size_t to) const;

    bool string_directive();
    bool element_with_alternatives(bool *has_value);
    void skip_alternatives();
    bool element(std::string_view w, bool *has_value);
    void set_result(svalue_t v);

    bool number(int32_t *n);
    bool item_parse(bool living_only);
    bool living_parse();
    bool single_parse();
    bool prepos_parse();

    void load_vyn_info(uint32_t ix);
    array_t *own_list(array_t *cache, uint32_t ix) const;
    long match_object(uint32_t ix, size_t c, bool plural_only, bool *plural);
    bool matches_at(const std::vector<std::string_view> &s, size_t p) const;
    long find_string(std::string_view s, size_t c, size_t *nwords) const;
    bool adjectives(uint32_t ix, size_t from, size_t to) const;
    bool is_phrase(array_t *list, size_t from, size_t to) const;
};

// ---- Values ----

// The value of the next position: into its result slot (the first value
// lies highest), or released when there are fewer variables.
void matcher::store(svalue_t v) {
    int k = position_++;
    if (k < num_arg_) {
        stack_args_[num_arg_ - 1 - k] = v;
        return;
    }
    free_svalue(&v, "parse_command");
}

void matcher::store_result() {
    svalue_t v = g_->parse_ret;
    g_->parse_ret = const0;
    store(v);
}

void matcher::set_result(svalue_t v) {
    free_svalue(&g_->parse_ret, "parse_command");
    g_->parse_ret = v;
}

svalue_t matcher::joined(size_t from, size_t to) const {
    std::string s;
    for (size_t i = from; i < to; i++) {
        if (i > from) s += ' ';
        s += words_[i];
    }
    return malloced_value(s);
}

// ---- The pattern ----

bool matcher::walk() {
    while (pix_ < pattern_.size()) {
        std::string_view w = pattern_[pix_];
        if (is_string_directive(w)) {
            if (!string_directive()) return false;
            continue;
        }
        if (kind_of(w) == '/') {
            pix_++;
            continue;
        }
        bool has_value = false;
        if (!element_with_alternatives(&has_value)) return false;
        if (has_value) store_result();
    }
    return !words_left();
}

// "%s": the rest of the command when it is the last pattern word, else as
// few words as let the element after it match.
bool matcher::string_directive() {
    size_t from = cix_;
    pix_++;
    if (pix_ >= pattern_.size()) {
        store(joined(from, words_.size()));
        cix_ = words_.size();
        return true;
    }
    size_t next = pix_;
    for (size_t c = from; c < words_.size(); c++) {
        charge(1);
        cix_ = c;
        pix_ = next;
        bool has_value = false;
        if (element_with_alternatives(&has_value)) {
            store(joined(from, c));
            if (has_value) store_result();
            return true;
        }
    }
    return false;
}

// The element at pix_, and after a failure each alternative behind a "/".
bool matcher::element_with_alternatives(bool *has_value) {
    if (!words_left()) return false;
    for (;;) {
        size_t c = cix_;
        if (element(pattern_[pix_], has_value)) {
            pix_++;
            skip_alternatives();
            return true;
        }
        cix_ = c;
        pix_++;
        if (pix_ >= pattern_.size() || kind_of(pattern_[pix_]) != '/') return false;
        while (pix_ < pattern_.size() && kind_of(pattern_[pix_]) == '/')
            pix_++;
        if (pix_ >= pattern_.size()) return false;
    }
}

void matcher::skip_alternatives() {
    while (pix_ < pattern_.size() && kind_of(pattern_[pix_]) == '/') {
        while (pix_ < pattern_.size() && kind_of(pattern_[pix_]) == '/')
            pix_++;
        if (pix_ < pattern_.size()) pix_++;
    }
}

// One pattern word at cix_ (a word is left). A directive that matched has
// its value in parse_ret.
bool matcher::element(std::string_view w, bool *has_value) {
    *has_value = false;
    bool matched;
    switch (kind_of(w)) {
    case 'd': {
        int32_t n;
        matched = number(&n);
        if (matched) set_result(svalue_t{T_NUMBER, 0, 0, {.number = n}});
        break;
    }
    case 'i':
        matched = item_parse(false);
        break;
    case 'l':
        matched = living_parse();
        break;
    case 'o':
        matched = single_parse();
        break;
    case 'p':
        matched = prepos_parse();
        break;
    case 'w': {
        std::string_view word = words_[cix_++];
        set_result(svalue_t{T_STRING, STRING_SHARED, 0,
                            {.string = make_shared_string_len(word.data(), word.size())}});
        matched = true;
        break;
    }
    case '\'':
    case '[': {
        // The text between the first and the last character.
        std::string_view text = w.size() >= 2 ? w.substr(1, w.size() - 2) : std::string_view();
        charge(1);
        if (words_[cix_] == text) {
            cix_++;
            return true;
        }
        return w[0] == '[';
    }
    default:
        return true; // a plain word matches without taking one
    }
    *has_value = matched;
    return matched;
}

// ---- Directives ----

bool matcher::number(int32_t *n) {
    charge(1);
    size_t allword_len = g_->Allword ? COUNTED_STRLEN(g_->Allword) : 0;
    if (!parse_number_word(words_[cix_], g_->Allword, allword_len, n)) return false;
    cix_++;
    return true;
}

// "%i" (and "%l" with living_only): an optional number, then every
// candidate the following words name.
bool matcher::item_parse(bool living_only) {
    size_t start = cix_;
    int32_t n = 0;
    bool have_number = words_left() && number(&n);
    bool plural_only = have_number && (n == 0 || n > 1);
    bool all_case = have_number && n == 0;
    bool used_up = !words_left();
    bool plural = false;
    size_t longest = cix_;
    std::vector<uint32_t> taken;
    array_t *obarr = g_->obarr;
    for (uint32_t ix = 0; ix < obarr->size; ix++) {
        charge(1);
        object_t *ob = live_object(&obarr->item[ix]);
        if (!ob || (living_only && !(ob->flags & O_ENABLE_COMMANDS))) continue;
        if (all_case && used_up) {
            taken.push_back(ix);
            continue;
        }
        load_vyn_info(ix);
        bool by_plural = false;
        long end = match_object(ix, cix_, plural_only, &by_plural);
        if (end < 0) continue;
        taken.push_back(ix);
        if (by_plural) plural = plural_only = true;
        if (static_cast<size_t>(end) > longest) longest = static_cast<size_t>(end);
    }
    if (taken.empty()) {
        cix_ = start;
        return false;
    }
    array_t *r = allocate_empty_array(static_cast<int>(taken.size() + 1));
    int32_t first = have_number ? n : plural ? 0 : 1;
    r->item[0] = svalue_t{T_NUMBER, 0, 0, {.number = first}};
    for (size_t k = 0; k < taken.size(); k++) {
        svalue_t *v = &obarr->item[taken[k]];
        // An apply of a later candidate may have destructed this one.
        if (live_object(v))
            assign_svalue_no_free(&r->item[k + 1], v);
        else
            r->item[k + 1] = const0;
    }
    set_result(svalue_t{T_ARRAY, 0, 0, {.arr = r}});
    cix_ = longest;
    return true;
}

// "%l": living candidates as "%i" finds them, else the object whose living
// name the word is, a user first.
bool matcher::living_parse() {
    if (item_parse(true)) return true;
    const char *name = g_->warr->item[cix_].u.string;
    object_t *ob = find_living_object(name, 1);
    if (!ob) ob = find_living_object(name, 0);
    if (!ob || (ob->flags & O_DESTRUCTED)) return false;
    ob->ref++;
    set_result(svalue_t{T_OBJECT, 0, 0, {.ob = ob}});
    cix_++;
    return true;
}

// "%o": the first candidate the following words name.
bool matcher::single_parse() {
    array_t *obarr = g_->obarr;
    for (uint32_t ix = 0; ix < obarr->size; ix++) {
        charge(1);
        if (live_object(&obarr->item[ix])) load_vyn_info(ix);
        bool by_plural;
        long end = match_object(ix, cix_, false, &by_plural);
        if (end < 0) continue;
        svalue_t v = const0;
        const svalue_t *item = &obarr->item[ix];
        if (item->type != T_OBJECT || live_object(item)) assign_svalue_no_free(&v, item);
        set_result(v);
        cix_ = static_cast<size_t>(end);
        return true;
    }
    return false;
}

// "%p": the first of the master's prepositions the command goes on with.
bool matcher::prepos_parse() {
    array_t *list = g_->Prepos_list;
    if (!list) return false;
    for (uint32_t i = 0; i < list->size; i++) {
        charge(1);
        const svalue_t *v = &list->item[i];
        if (v->type != T_STRING) continue;
        std::vector<std::string_view> s = split_words(text_of(v));
        if (!matches_at(s, cix_)) continue;
        set_result(malloced_value(text_of(v)));
        cix_ += s.size();
        return true;
    }
    return false;
}

// ---- Objects and their words ----

// Asks a live candidate for its plurals, nouns and adjectives, once a call.
// Without plurals of its own, they are made from its nouns.
void matcher::load_vyn_info(uint32_t ix) {
    svalue_t *item = &g_->obarr->item[ix];
    object_t *ob = live_object(item);
    svalue_t *plurals = &g_->Pluid_list->item[ix];
    if (!ob || plurals->type != T_NUMBER || plurals->u.number != 0) return;
    // Marked first: whatever the apply does, it is asked once.
    plurals->u.number = 1;
    svalue_t *ret = apply("parse_command_plural_id_list", ob, 0, ORIGIN_DRIVER);
    bool make_plurals = !ret || ret->type != T_ARRAY;
    if (!make_plurals) assign_svalue(plurals, ret);
    if (ob->flags & O_DESTRUCTED) return;

    svalue_t *nouns = &g_->Id_list->item[ix];
    ret = apply("parse_command_id_list", ob, 0, ORIGIN_DRIVER);
    if (ret && ret->type == T_ARRAY) {
        assign_svalue(nouns, ret);
        if (make_plurals) {
            array_t *a = nouns->u.arr;
            std::vector<std::string> made;
            for (uint32_t i = 0; i < a->size; i++)
                if (a->item[i].type == T_STRING) made.push_back(parse_to_plural(text_of(&a->item[i])));
            array_t *p = int_allocate_empty_array(static_cast<int>(made.size()));
            for (size_t i = 0; i < made.size(); i++)
                p->item[i] = malloced_value(made[i]);
            free_svalue(plurals, "load_vyn_info");
            *plurals = svalue_t{T_ARRAY, 0, 0, {.arr = p}};
        }
    } else {
        *nouns = const1;
    }
    if (ob->flags & O_DESTRUCTED) return;

    svalue_t *adjectives = &g_->Adjid_list->item[ix];
    ret = apply("parse_command_adjective_id_list", ob, 0, ORIGIN_DRIVER);
    if (ret && ret->type == T_ARRAY)
        assign_svalue(adjectives, ret);
    else
        *adjectives = const1;
}

// A candidate's own list from a cache: only while it is a live object.
array_t *matcher::own_list(array_t *cache, uint32_t ix) const {
    if (!live_object(&g_->obarr->item[ix])) return nullptr;
    const svalue_t *v = &cache->item[ix];
    return v->type == T_ARRAY ? v->u.arr : nullptr;
}

// The position after the noun that names candidate ix from c on (the words
// before it its adjectives), or -1. The master's nouns, its own, the
// master's plurals, its own; plural_only skips the nouns.
long matcher::match_object(uint32_t ix, size_t c, bool plural_only, bool *plural) {
    *plural = false;
    array_t *lists[] = {g_->Id_list_d, own_list(g_->Id_list, ix), g_->Pluid_list_d,
                        own_list(g_->Pluid_list, ix)};
    for (int k = plural_only ? 2 : 0; k < 4; k++) {
        array_t *list = lists[k];
        if (!list) continue;
        for (uint32_t i = 0; i < list->size; i++) {
            const svalue_t *v = &list->item[i];
            if (v->type != T_STRING) continue;
            size_t nwords;
            long p = find_string(text_of(v), c, &nwords);
            if (p < 0 || !adjectives(ix, c, static_cast<size_t>(p))) continue;
            *plural = k >= 2;
            return p + static_cast<long>(nwords);
        }
    }
    return -1;
}

// The words of s, one by one, are the command words from p on.
bool matcher::matches_at(const std::vector<std::string_view> &s, size_t p) const {
    if (s.empty() || s.size() > words_.size() - std::min(p, words_.size())) return false;
    for (size_t i = 0; i < s.size(); i++) {
        charge(1);
        if (words_[p + i] != s[i]) return false;
    }
    return true;
}

// The first command position from c on where the words of s stand, or -1.
long matcher::find_string(std::string_view s, size_t c, size_t *nwords) const {
    std::vector<std::string_view> parts;
    if (s.find(' ') == std::string_view::npos)
        parts.push_back(s);
    else
        parts = split_words(s);
    *nwords = parts.size();
    for (size_t p = c; p < words_.size(); p++)
        if (matches_at(parts, p)) return static_cast<long>(p);
    return -1;
}

// list (may be null) holds the command words from..to-1 joined by blanks.
bool matcher::is_phrase(array_t *list, size_t from, size_t to) const {
    if (!list) return false;
    for (uint32_t i = 0; i < list->size; i++) {
        const svalue_t *v = &list->item[i];
        if (v->type != T_STRING) continue;
        charge(1);
        std::string_view a = text_of(v);
        size_t at = 0;
        bool same = true;
        for (size_t w = from; same && w < to; w++) {
            if (w > from) same = at < a.size() && a[at++] == ' ';
            same = same && a.substr(at).starts_with(words_[w]);
            at += words_[w].size();
        }
        if (same && at == a.size()) return true;
    }
    return false;
}

// The command words from..to-1 are adjectives of candidate ix: each one
// alone, or else phrases split from the left, the longest first.
bool matcher::adjectives(uint32_t ix, size_t from, size_t to) const {
    array_t *own = own_list(g_->Adjid_list, ix), *global = g_->Adjid_list_d;
    auto adjective = [&](size_t a, size_t b) { return is_phrase(own, a, b) || is_phrase(global, a, b); };
    size_t w = from;
    while (w < to && adjective(w, w + 1))
        w++;
    if (w == to) return true;
    // A phrase has no more words than the longest adjective has.
    size_t longest = 1;
    for (array_t *list : {own, global})
        for (uint32_t i = 0; list && i < list->size; i++)
            if (list->item[i].type == T_STRING) {
                std::string_view a = text_of(&list->item[i]);
                longest = std::max(longest, size_t(1) + size_t(std::count(a.begin(), a.end(), ' ')));
            }
    for (w = from; w < to;) {
        size_t len = std::min(longest, to - w);
        while (len > 1 && !adjective(w, w + len))
            len--;
        if (len == 1 && !adjective(w, w + 1)) return false;
        w += len;
    }
    return true;
}

} // namespace

// ==== The engine and its instruction ====

int parse(svalue_t *cmd, svalue_t *ob_or_array, svalue_t *pattern, svalue_t *stack_args,
          int num_arg) {
    size_t cmd_len = SVALUE_STRLEN(cmd), pattern_len = SVALUE_STRLEN(pattern);
    if (cmd_len == 0 || pattern_len == 0) return 0;
    if (!(ob_or_array->type & (T_OBJECT | T_ARRAY)))
        error("Bad second argument to parse_command()\n");
    push_parse_globals();
    parse_global_t *g = globals;
    g->warr = explode_string(cmd->u.string, static_cast<int>(cmd_len), " ", 1);
    g->patarr = explode_string(pattern->u.string, static_cast<int>(pattern_len), " ", 1);
    // A private array: the applies cannot change what the walk looks at.
    if (ob_or_array->type == T_ARRAY)
        g->obarr = private_copy(ob_or_array->u.arr);
    else
        g->obarr = deep_inventory(ob_or_array->u.ob, 1);
    check_for_destr(g->obarr);
    int n = static_cast<int>(g->obarr->size);
    g->Id_list = int_allocate_array(n);
    g->Pluid_list = int_allocate_array(n);
    g->Adjid_list = int_allocate_array(n);

    // The master's lists, asked anew each call; a wrong answer gives none.
    auto master_list = [](const char *fun) -> array_t * {
        if (!master_ob || (master_ob->flags & O_DESTRUCTED)) return nullptr;
        svalue_t *ret = apply(fun, master_ob, 0, ORIGIN_DRIVER);
        if (!ret || ret->type != T_ARRAY) return nullptr;
        ret->u.arr->ref++;
        return ret->u.arr;
    };
    g->Id_list_d = master_list("parse_command_id_list");
    g->Pluid_list_d = master_list("parse_command_plural_id_list");
    g->Adjid_list_d = master_list("parse_command_adjective_id_list");
    master_result_t r = apply_master_ob(APPLY_PARSE_COMMAND_PREPOS_LIST2, 0);
    if (r.called() && r.value->type == T_ARRAY) {
        g->Prepos_list = r.value->u.arr;
        g->Prepos_list->ref++;
    }
    r = apply_master_ob(APPLY_PARSE_COMMAND_ALL_WORD, 0);
    if (r.called() && r.value->type == T_STRING) g->Allword = new_text(text_of(r.value));

    int result = matcher(g, stack_args, num_arg).walk() ? 1 : 0;
    pop_parse_globals();
    return result;
}

// Stack: the command, the candidates and the pattern on top. The command's
// slot becomes the result and the N slots above it the result slots, which
// the assignments compiled after the instruction take, the first value
// into the first variable.
void f_parse_command() {
    int num_arg = *pc++;
    svalue_t *args = sp - 2;
    if (args[0].type != T_STRING) bad_argument(&args[0], T_STRING, 1, F_PARSE_COMMAND);
    if (!(args[1].type & (T_OBJECT | T_ARRAY)))
        bad_argument(&args[1], T_OBJECT | T_ARRAY, 2, F_PARSE_COMMAND);
    if (args[2].type != T_STRING) bad_argument(&args[2], T_STRING, 3, F_PARSE_COMMAND);
    check_stack(num_arg + 1);
    svalue_t *result = args;
    for (int i = 2; i >= 0; i--)
        result[num_arg + 1 + i] = result[i];
    for (int i = 1; i <= num_arg; i++)
        result[i] = svalue_t{T_INVALID, 0, 0, {.number = 0}};
    result[0] = svalue_t{T_NUMBER, 0, 0, {.number = 0}};
    sp = result + num_arg + 3;
    int matched = parse(&result[num_arg + 1], &result[num_arg + 2], &result[num_arg + 3],
                        result + 1, num_arg);
    pop_3_elems();
    result[0].u.number = matched;
}
