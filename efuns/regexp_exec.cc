// The regular-expression matcher. It backtracks over the node program with
// an explicit stack of choice points instead of recursion, so that no pattern
// or subject can exhaust the C stack, and it charges its work to the
// evaluation budget, so that a pathological pattern stops like a runaway
// loop instead of hanging the driver.
//
// Group positions are written as the match goes forward; a trail of the
// values they replaced lets backtracking restore them. On success each group
// thus holds its latest pass on the successful path (a repeated group
// reports its last repetition).
#include <cstdint>
#include <cstring>
#include <vector>

#include "efuns/regexp.h"
#include "efuns/regexp_program.h"
#include "interpreter/frame.h"

using namespace regexp_program;

int regexp_out_of_budget;

namespace {

// Node visits and scanned characters per unit of eval_cost: a step costs
// about as much as a cheap instruction, and ordinary matches over long
// strings must stay well inside the budget.
constexpr int STEPS_PER_COST = 16;
// Characters that the C library scans (strchr, strstr) per step.
constexpr size_t SCANNED_PER_STEP = 8;
// Pending choice points and trail entries; a match that needs more is
// refused ("regexp too complex") rather than growing without bound.
constexpr size_t MAX_CHOICES = size_t{1} << 20;
constexpr size_t MAX_TRAIL = size_t{1} << 20;
// Stacks kept between matches up to this many entries; larger ones are
// released after the match.
constexpr size_t KEEP_ENTRIES = 4096;

// A place to resume after a failure: the next alternative of a BRANCH list,
// or the next count of a STAR/PLUS.
struct choice_t {
    uint32_t node;  // program offset of the BRANCH or STAR/PLUS node
    uint32_t input; // offset in the subject
    uint32_t trail; // trail height when the choice was made
    int32_t count;  // STAR/PLUS: the count to try next
};

struct trail_t {
    const char **slot;
    const char *old;
};

std::vector<choice_t> choices;
std::vector<trail_t> trail;
// Steps left before the next unit of eval_cost is spent; kept across calls
// so that many short matches are charged as one long one.
int steps_left = STEPS_PER_COST;

enum class outcome { matched, failed, stopped };

class matcher {
  public:
    matcher(regexp *prog, const unsigned char *bol) : prog_(prog), bol_(bol) {}

    // The try at s: the whole program from its first node.
    outcome try_at(const unsigned char *s);
    bool charge(size_t steps);
    bool charge_scan(size_t chars) { return charge(1 + chars / SCANNED_PER_STEP); }

  private:
    regexp *prog_;
    const unsigned char *bol_;
    const unsigned char *input_ = nullptr;
    bool stopped_ = false; // an error was reported or the budget ran out

    bool push(const unsigned char *node, const unsigned char *input, int32_t count);
    bool set_slot(const char **slot);
    bool backtrack(const unsigned char *&scan);
    bool star_from(const unsigned char *node, const unsigned char *save, int32_t count,
                   const unsigned char *&scan);
    int32_t repeat(const unsigned char *node);
    bool step(const unsigned char *&scan);
    void stop(const char *msg) {
        regerror(msg);
        stopped_ = true;
    }
};

bool matcher::charge(size_t steps) {
    if (stopped_) return false;
    if (steps < static_cast<size_t>(steps_left)) {
        steps_left -= static_cast<int>(steps);
        return true;
    }
    steps -= static_cast<size_t>(steps_left);
    int64_t units = 1 + static_cast<int64_t>(steps / STEPS_PER_COST);
    steps_left = STEPS_PER_COST - static_cast<int>(steps % STEPS_PER_COST);
    // A signal handler may lower the budget while we run.
    volatile int32_t *cost = &eval_cost;
    int64_t left = *cost - units;
    *cost = static_cast<int32_t>(left < 0 ? 0 : left);
    if (left > 0) return true;
    regexp_out_of_budget = 1;
    stopped_ = true;
    return false;
}

bool matcher::push(const unsigned char *node, const unsigned char *input, int32_t count) {
    if (choices.size() >= MAX_CHOICES) {
        stop("regexp too complex\n");
        return false;
    }
    if (!charge(1)) return false;
    choices.push_back({static_cast<uint32_t>(node - prog_->program),
                       static_cast<uint32_t>(input - bol_), static_cast<uint32_t>(trail.size()),
                       count});
    return true;
}

// Records the input position in a group slot, keeping the old value for
// backtracking while any choice point could return to it.
bool matcher::set_slot(const char **slot) {
    if (!choices.empty()) {
        if (trail.size() >= MAX_TRAIL) {
            stop("regexp too complex\n");
            return false;
        }
        trail.push_back({slot, *slot});
    }
    *slot = reinterpret_cast<const char *>(input_);
    return true;
}

// How many characters in a row from the input the simple node matches.
int32_t matcher::repeat(const unsigned char *node) {
    const unsigned char *s = input_;
    const unsigned char *opnd = operand(node);
    const char *set = reinterpret_cast<const char *>(opnd);
    switch (op(node)) {
    case ANY:
        s += strlen(reinterpret_cast<const char *>(s));
        break;
    case EXACTLY:
        while (*s && *s == *opnd)
            s++;
        break;
    case ANYOF:
        while (*s && strchr(set, *s))
            s++;
        break;
    case ANYBUT:
        while (*s && !strchr(set, *s))
            s++;
        break;
    default:
        regerror("internal foulup\n");
        return 0;
    }
    int32_t n = static_cast<int32_t>(s - input_);
    return charge_scan(static_cast<size_t>(n)) ? n : 0;
}

// Tries the counts of a STAR/PLUS from count down to its minimum; at the
// first one the rest may follow from, leaves a choice for the lower counts
// and goes on after the loop.
bool matcher::star_from(const unsigned char *node, const unsigned char *save, int32_t count,
                        const unsigned char *&scan) {
    int32_t min = op(node) == STAR ? 0 : 1;
    const unsigned char *next = next_node(node);
    unsigned char nextch = next && op(next) == EXACTLY ? *operand(next) : 0;
    for (; count >= min; count--) {
        if (!charge(1)) return false;
        input_ = save + count;
        if (nextch != 0 && *input_ != nextch) continue;
        if (count > min && !push(node, save, count - 1)) return false;
        scan = next;
        return true;
    }
    return false;
}

// Resumes at the newest choice point; false when none is left.
bool matcher::backtrack(const unsigned char *&scan) {
    while (!stopped_ && !choices.empty()) {
        choice_t c = choices.back();
        choices.pop_back();
        while (trail.size() > c.trail) {
            *trail.back().slot = trail.back().old;
            trail.pop_back();
        }
        const unsigned char *node = prog_->program + c.node;
        const unsigned char *save = bol_ + c.input;
        if (op(node) != BRANCH) {
            if (star_from(node, save, c.count, scan)) return true;
            continue;
        }
        input_ = save;
        const unsigned char *alt = next_node(node);
        if (alt && op(alt) == BRANCH && !push(alt, save, 0)) return false;
        scan = operand(node);
        return true;
    }
    return false;
}

// Runs the node at scan (not END); on success scan moves to the node to run
// next.
bool matcher::step(const unsigned char *&scan) {
    const unsigned char *next = next_node(scan);
    unsigned char c = *input_;
    switch (op(scan)) {
    case BOL:
        if (input_ != bol_) return false;
        break;
    case EOL:
        if (c != 0) return false;
        break;
    case WORDSTART:
        if (input_ == bol_) break;
        if (c == 0 || is_word_char(input_[-1]) || !is_word_char(c)) return false;
        break;
    case WORDEND:
        if (c == 0) break;
        if (input_ == bol_ || !is_word_char(input_[-1]) || is_word_char(c)) return false;
        break;
    case ANY:
        if (c == 0) return false;
        input_++;
        break;
    case EXACTLY: {
        const unsigned char *opnd = operand(scan);
        size_t n = 0;
        while (opnd[n] && opnd[n] == input_[n])
            n++;
        if (!charge(n / SCANNED_PER_STEP) || opnd[n] != 0) return false;
        input_ += n;
        break;
    }
    case ANYOF:
        if (c == 0 || !strchr(reinterpret_cast<const char *>(operand(scan)), c)) return false;
        input_++;
        break;
    case ANYBUT:
        if (c == 0 || strchr(reinterpret_cast<const char *>(operand(scan)), c)) return false;
        input_++;
        break;
    case NOTHING:
    case BACK:
        break;
    case BRANCH:
        // With one alternative there is nothing to come back to.
        if (next && op(next) == BRANCH && !push(next, input_, 0)) return false;
        next = operand(scan);
        break;
    case STAR:
    case PLUS: {
        const unsigned char *save = input_;
        int32_t n = repeat(operand(scan));
        return !stopped_ && star_from(scan, save, n, scan);
    }
    default:
        if (op(scan) > OPEN && op(scan) < OPEN + REGEXP_SLOTS) {
            if (!set_slot(&prog_->startp[op(scan) - OPEN])) return false;
        } else if (op(scan) > CLOSE && op(scan) < CLOSE + REGEXP_SLOTS) {
            if (!set_slot(&prog_->endp[op(scan) - CLOSE])) return false;
        } else {
            stop("memory corruption\n");
            return false;
        }
        break;
    }
    scan = next;
    return true;
}

outcome matcher::try_at(const unsigned char *s) {
    input_ = s;
    for (int i = 0; i < REGEXP_SLOTS; i++)
        prog_->startp[i] = prog_->endp[i] = nullptr;
    choices.clear();
    trail.clear();
    const unsigned char *scan = prog_->program + 1;
    for (;;) {
        if (scan == nullptr) {
            stop("corrupted pointers\n");
            return outcome::stopped;
        }
        if (!charge(1)) return outcome::stopped;
        if (op(scan) == END) break;
        if (step(scan)) continue;
        if (stopped_) return outcome::stopped;
        if (!backtrack(scan)) return stopped_ ? outcome::stopped : outcome::failed;
    }
    prog_->startp[0] = reinterpret_cast<const char *>(s);
    prog_->endp[0] = reinterpret_cast<const char *>(input_);
    return outcome::matched;
}

// Gives back the memory of stacks that a large match made grow.
void trim_stacks() {
    choices.clear();
    trail.clear();
    if (choices.capacity() > KEEP_ENTRIES) std::vector<choice_t>().swap(choices);
    if (trail.capacity() > KEEP_ENTRIES) std::vector<trail_t>().swap(trail);
}

// The leftmost position where prog matches in string, trying only where a
// match can begin.
outcome search(regexp *prog, const unsigned char *string) {
    matcher m(prog, string);
    if (prog->regmust) {
        const char *found = strstr(reinterpret_cast<const char *>(string), prog->regmust);
        size_t scanned = found ? static_cast<size_t>(found - reinterpret_cast<const char *>(string))
                               : strlen(reinterpret_cast<const char *>(string));
        if (!m.charge_scan(scanned)) return outcome::stopped;
        if (!found) return outcome::failed;
    }
    if (prog->reganch) return m.try_at(string);
    const unsigned char *s = string;
    if (prog->regstart) {
        for (;;) {
            const unsigned char *at = reinterpret_cast<const unsigned char *>(
                strchr(reinterpret_cast<const char *>(s), prog->regstart));
            size_t scanned =
                at ? static_cast<size_t>(at - s) : strlen(reinterpret_cast<const char *>(s));
            if (!m.charge_scan(scanned)) return outcome::stopped;
            if (!at) return outcome::failed;
            outcome o = m.try_at(at);
            if (o != outcome::failed) return o;
            s = at + 1;
        }
    }
    for (;; s++) {
        outcome o = m.try_at(s);
        if (o != outcome::failed || *s == 0) return o;
    }
}

} // namespace

int regexec(regexp *prog, const char *string) {
    regexp_out_of_budget = 0;
    if (prog == nullptr || string == nullptr) {
        regerror("NULL parameter\n");
        return 0;
    }
    if (prog->program[0] != REGEXP_MAGIC) {
        regerror("corrupted program\n");
        return 0;
    }
    outcome o = search(prog, reinterpret_cast<const unsigned char *>(string));
    trim_stacks();
    return o == outcome::matched;
}
