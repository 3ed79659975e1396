// The regular-expression compiler: the pattern becomes 16-bit tokens (with
// REGEXP_OPERATOR on the characters that act as operators), which a
// recursive-descent parser turns into the node program. The parser runs
// twice, first only counting the program's size, then writing it into an
// allocation of exactly that size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "base/xalloc.h"
#include "efuns/regexp.h"
#include "efuns/regexp_program.h"

using namespace regexp_program;

namespace {

constexpr uint16_t REGEXP_OPERATOR = 0x100;
constexpr uint16_t oper(unsigned char c) {
    return REGEXP_OPERATOR | c;
}

// Flags of a compiled piece.
constexpr int RX_NONEMPTY = 1;       // never matches the empty string
constexpr int RX_ONE_CHAR = 2;       // exactly one character: STAR and PLUS can wrap it
constexpr int RX_LEADING_REPEAT = 4; // the branch starts with a "*" or "?" piece

// The tokens of exp, ended by a 0 token; false after reporting an error.
bool tokenize(const char *exp, int excompat, std::vector<uint16_t> &out) {
    out.clear();
    out.reserve(strlen(exp) + 1);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(exp); *p; p++) {
        unsigned char c = *p;
        switch (c) {
        case '$':
        case '*':
        case '+':
        case '.':
        case '?':
        case '[':
        case ']':
        case '^':
        case '|':
            out.push_back(oper(c));
            break;
        case '(':
        case ')':
            out.push_back(excompat ? c : oper(c));
            break;
        case '\\':
            c = *++p;
            switch (c) {
            case '\0':
                regerror("Regular expression cannot end with '\\'.  Use \"\\\\\".\n");
                return false;
            case '(':
            case ')':
                out.push_back(excompat ? oper(c) : c);
                break;
            case '<':
            case '>':
                out.push_back(oper(c));
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case '{':
            case '}':
                regerror("sorry, unimplemented operator\n");
                return false;
            default:
                out.push_back(c);
                break;
            }
            break;
        default:
            out.push_back(c);
            break;
        }
    }
    out.push_back(0);
    return true;
}

bool is_repeat(uint16_t t) {
    return t == oper('*') || t == oper('+') || t == oper('?');
}

// One pass of the parser over the tokens. With code null it only counts the
// bytes the program needs; node pointers are then the dummy byte.
class compiler {
  public:
    compiler(const uint16_t *tokens, unsigned char *code, size_t room)
        : parse_(tokens), code_(code), end_(code ? code + room : nullptr) {}

    // The whole program; flags of the top-level expression in *flagp.
    bool program(int *flagp) {
        emit_byte(REGEXP_MAGIC);
        return expression(false, flagp) != nullptr;
    }
    size_t size() const { return size_; }

  private:
    const uint16_t *parse_;
    int groups_ = 1; // the next group number
    unsigned char *code_;
    unsigned char *end_;
    size_t size_ = 0;
    unsigned char dummy_ = 0;

    bool sizing() const { return code_ == nullptr; }

    unsigned char *fail(const char *msg) {
        regerror(msg);
        return nullptr;
    }

    void emit_byte(unsigned char b) {
        if (sizing()) {
            size_++;
            return;
        }
        if (code_ >= end_) fatal("regcomp: the program outgrew its counted size.\n");
        *code_++ = b;
    }

    unsigned char *emit_node(unsigned char opcode) {
        if (sizing()) {
            size_ += NODE_HEADER;
            return &dummy_;
        }
        unsigned char *ret = code_;
        emit_byte(opcode);
        emit_byte(0);
        emit_byte(0);
        return ret;
    }

    // Inserts a node before the operand at opnd, moving the operand on.
    void insert_node(unsigned char opcode, unsigned char *opnd) {
        if (sizing()) {
            size_ += NODE_HEADER;
            return;
        }
        if (code_ + NODE_HEADER > end_) fatal("regcomp: the program outgrew its counted size.\n");
        memmove(opnd + NODE_HEADER, opnd, static_cast<size_t>(code_ - opnd));
        code_ += NODE_HEADER;
        opnd[0] = opcode;
        opnd[1] = 0;
        opnd[2] = 0;
    }

    // Links the last node of the chain at p to val.
    void tail(unsigned char *p, unsigned char *val) {
        if (p == &dummy_) return;
        unsigned char *scan = p;
        for (unsigned char *next; (next = next_node(scan)) != nullptr;)
            scan = next;
        ptrdiff_t offset = op(scan) == BACK ? scan - val : val - scan;
        scan[1] = static_cast<unsigned char>((offset >> 8) & 0xff);
        scan[2] = static_cast<unsigned char>(offset & 0xff);
    }

    // tail on the operand of a BRANCH; nothing for other nodes.
    void operand_tail(unsigned char *p, unsigned char *val) {
        if (p == nullptr || p == &dummy_ || op(p) != BRANCH) return;
        tail(p + NODE_HEADER, val);
    }

    // expression: branches separated by "|", in a group when paren.
    unsigned char *expression(bool paren, int *flagp) {
        *flagp = RX_NONEMPTY;
        unsigned char *ret = nullptr;
        int group = 0;
        if (paren) {
            if (groups_ >= REGEXP_SLOTS) return fail("too many ()\n");
            group = groups_++;
            ret = emit_node(static_cast<unsigned char>(OPEN + group));
        }
        int flags;
        unsigned char *br = branch(&flags);
        if (!br) return nullptr;
        if (ret)
            tail(ret, br);
        else
            ret = br;
        if (!(flags & RX_NONEMPTY)) *flagp &= ~RX_NONEMPTY;
        *flagp |= flags & RX_LEADING_REPEAT;
        while (*parse_ == oper('|')) {
            parse_++;
            br = branch(&flags);
            if (!br) return nullptr;
            tail(ret, br);
            if (!(flags & RX_NONEMPTY)) *flagp &= ~RX_NONEMPTY;
            *flagp |= flags & RX_LEADING_REPEAT;
        }
        unsigned char *ender = emit_node(static_cast<unsigned char>(paren ? CLOSE + group : END));
        tail(ret, ender);
        // Each branch's own chain ends at the ender too.
        for (br = ret; br && br != &dummy_; br = next_node(br))
            operand_tail(br, ender);
        if (paren) {
            if (*parse_++ != oper(')')) return fail("unmatched ()\n");
        } else if (*parse_ != 0) {
            return fail("unmatched ()\n"); // only a ")" stops a branch here
        }
        return ret;
    }

    // branch: pieces up to "|", ")" or the end; NOTHING when empty.
    unsigned char *branch(int *flagp) {
        *flagp = 0;
        unsigned char *ret = emit_node(BRANCH);
        unsigned char *chain = nullptr;
        while (*parse_ != 0 && *parse_ != oper('|') && *parse_ != oper(')')) {
            int flags;
            unsigned char *latest = piece(&flags);
            if (!latest) return nullptr;
            *flagp |= flags & RX_NONEMPTY;
            if (chain == nullptr)
                *flagp |= flags & RX_LEADING_REPEAT;
            else
                tail(chain, latest);
            chain = latest;
        }
        if (chain == nullptr) emit_node(NOTHING);
        return ret;
    }

    // piece: an atom, optionally followed by "*", "+" or "?".
    unsigned char *piece(int *flagp) {
        int flags;
        unsigned char *ret = atom(&flags);
        if (!ret) return nullptr;
        uint16_t t = *parse_;
        if (!is_repeat(t)) {
            *flagp = flags;
            return ret;
        }
        if (!(flags & RX_NONEMPTY) && t != oper('?')) return fail("*+ operand could be empty\n");
        *flagp = t == oper('+') ? RX_NONEMPTY : RX_LEADING_REPEAT;
        if (t == oper('*') && (flags & RX_ONE_CHAR)) {
            insert_node(STAR, ret);
        } else if (t == oper('*')) {
            // x* as (x BACK-to-branch | NOTHING)
            insert_node(BRANCH, ret);
            operand_tail(ret, emit_node(BACK));
            operand_tail(ret, ret);
            tail(ret, emit_node(BRANCH));
            tail(ret, emit_node(NOTHING));
        } else if (t == oper('+') && (flags & RX_ONE_CHAR)) {
            insert_node(PLUS, ret);
        } else if (t == oper('+')) {
            // x+ as x (BACK-to-x | NOTHING)
            unsigned char *next = emit_node(BRANCH);
            tail(ret, next);
            tail(emit_node(BACK), ret);
            tail(next, emit_node(BRANCH));
            tail(ret, emit_node(NOTHING));
        } else {
            // x? as (x | NOTHING)
            insert_node(BRANCH, ret);
            tail(ret, emit_node(BRANCH));
            unsigned char *next = emit_node(NOTHING);
            tail(ret, next);
            operand_tail(ret, next);
        }
        parse_++;
        if (is_repeat(*parse_)) return fail("nested *?+\n");
        return ret;
    }

    unsigned char *atom(int *flagp) {
        *flagp = 0;
        uint16_t t = *parse_++;
        switch (t) {
        case oper('^'):
            return emit_node(BOL);
        case oper('$'):
            return emit_node(EOL);
        case oper('<'):
            return emit_node(WORDSTART);
        case oper('>'):
            return emit_node(WORDEND);
        case oper('.'):
            *flagp |= RX_NONEMPTY | RX_ONE_CHAR;
            return emit_node(ANY);
        case oper('['):
            *flagp |= RX_NONEMPTY | RX_ONE_CHAR;
            return bracket();
        case oper('('): {
            int flags;
            unsigned char *ret = expression(true, &flags);
            if (!ret) return nullptr;
            *flagp |= flags & (RX_NONEMPTY | RX_LEADING_REPEAT);
            return ret;
        }
        case 0:
        case oper('|'):
        case oper(')'):
            return fail("internal urp\n"); // a branch never starts an atom here
        case oper('?'):
            return fail("? follows nothing\n");
        case oper('+'):
            return fail("+ follows nothing\n");
        case oper('*'):
            return fail("* follows nothing\n");
        case oper(']'):
            return fail("unexpected ]\n");
        default:
            return literal_run(flagp);
        }
    }

    // A run of literal tokens as one EXACTLY. Before a repeat operator a run
    // of several characters leaves its last one for the repeat.
    unsigned char *literal_run(int *flagp) {
        parse_--;
        size_t len = 0;
        while (parse_[len] != 0 && !(parse_[len] & REGEXP_OPERATOR))
            len++;
        if (len > 1 && is_repeat(parse_[len])) len--;
        *flagp |= len == 1 ? RX_NONEMPTY | RX_ONE_CHAR : RX_NONEMPTY;
        unsigned char *ret = emit_node(EXACTLY);
        for (size_t i = 0; i < len; i++)
            emit_byte(static_cast<unsigned char>(*parse_++));
        emit_byte(0);
        return ret;
    }

    // The caller took the "["; members up to the closing "]".
    unsigned char *bracket() {
        unsigned char *ret;
        if (*parse_ == oper('^')) {
            ret = emit_node(ANYBUT);
            parse_++;
        } else {
            ret = emit_node(ANYOF);
        }
        if (*parse_ == oper(']') || *parse_ == '-')
            emit_byte(static_cast<unsigned char>(*parse_++));
        while (*parse_ != 0 && *parse_ != oper(']')) {
            if (*parse_ != '-') {
                emit_byte(static_cast<unsigned char>(*parse_++));
                continue;
            }
            parse_++;
            if (*parse_ == oper(']') || *parse_ == 0) {
                emit_byte('-');
                continue;
            }
            int from = (parse_[-2] & 0xff) + 1; // the first member is already in
            int to = *parse_ & 0xff;
            if (from > to + 1) return fail("invalid [] range\n");
            for (; from <= to; from++)
                emit_byte(static_cast<unsigned char>(from));
            parse_++;
        }
        emit_byte(0);
        if (*parse_ != oper(']')) return fail("unmatched []\n");
        parse_++;
        return ret;
    }
};

// regstart, reganch and regmust, from the program of a single top-level
// branch.
void optimise(regexp *r, int flags) {
    r->regstart = 0;
    r->reganch = 0;
    r->regmust = nullptr;
    r->regmlen = 0;
    const unsigned char *scan = r->program + 1; // the first BRANCH
    const unsigned char *after = next_node(scan);
    if (after == nullptr || op(after) != END) return;
    scan = operand(scan);
    if (op(scan) == EXACTLY)
        r->regstart = *operand(scan);
    else if (op(scan) == BOL)
        r->reganch = 1;
    if (!(flags & RX_LEADING_REPEAT)) return;
    const unsigned char *longest = nullptr;
    size_t len = 0;
    for (; scan; scan = next_node(scan)) {
        if (op(scan) != EXACTLY) continue;
        size_t l = strlen(reinterpret_cast<const char *>(operand(scan)));
        if (l >= len) {
            longest = operand(scan);
            len = l;
        }
    }
    r->regmust = reinterpret_cast<const char *>(longest);
    r->regmlen = static_cast<int32_t>(len);
}

} // namespace

regexp *regcomp(const char *exp, int excompat) {
    if (exp == nullptr) {
        regerror("NULL argument\n");
        return nullptr;
    }
    std::vector<uint16_t> tokens;
    if (!tokenize(exp, excompat, tokens)) return nullptr;

    int flags;
    compiler count(tokens.data(), nullptr, 0);
    if (!count.program(&flags)) return nullptr;
    size_t size = count.size();
    if (size > static_cast<size_t>(REGEXP_MAX_PROGRAM)) {
        regerror("regexp too big\n");
        return nullptr;
    }

    auto *r = static_cast<regexp *>(xalloc(sizeof(regexp) + size));
    compiler write(tokens.data(), r->program, size);
    if (!write.program(&flags)) {
        xfree(r);
        return nullptr;
    }
    for (int i = 0; i < REGEXP_SLOTS; i++)
        r->startp[i] = r->endp[i] = nullptr;
    optimise(r, flags);
    return r;
}
