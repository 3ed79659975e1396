// The node program of a compiled regular expression, shared by its compiler
// and its matcher. A node is one opcode byte, a two-byte big-endian "next"
// offset from the node's first byte (backwards for BACK, 0 for none), then
// its operand: a zero-terminated string for EXACTLY, ANYOF and ANYBUT, a node
// chain for BRANCH, STAR and PLUS.
#pragma once

#include <cstddef>

namespace regexp_program {

enum opcode : unsigned char {
    END = 0,        // end of the program: success
    BOL = 1,        // only at the start of the string
    EOL = 2,        // only at its end
    ANY = 3,        // any one character
    ANYOF = 4,      // one character of the set
    ANYBUT = 5,     // one character outside the set
    BRANCH = 6,     // an alternative: the chain, or else the next BRANCH
    BACK = 7,       // a link that points backwards
    EXACTLY = 8,    // the string literally
    NOTHING = 9,    // the empty string
    STAR = 10,      // one simple node, 0 or more times, greedy
    PLUS = 11,      // one simple node, 1 or more times, greedy
    WORDSTART = 12, // start of a word
    WORDEND = 13,   // end of a word
    OPEN = 20,      // OPEN+n (21..29): start of group n
    CLOSE = 30,     // CLOSE+n (31..39): end of group n
};

constexpr size_t NODE_HEADER = 3;

inline int op(const unsigned char *p) {
    return p[0];
}
inline unsigned next_offset(const unsigned char *p) {
    return (static_cast<unsigned>(p[1]) << 8) | p[2];
}
inline const unsigned char *operand(const unsigned char *p) {
    return p + NODE_HEADER;
}
// The node after p, or null at the end of its chain.
inline const unsigned char *next_node(const unsigned char *p) {
    unsigned off = next_offset(p);
    if (off == 0) return nullptr;
    return op(p) == BACK ? p - off : p + off;
}
inline unsigned char *next_node(unsigned char *p) {
    return const_cast<unsigned char *>(next_node(static_cast<const unsigned char *>(p)));
}

// Letters, digits and "_" (by their ASCII codes, whatever the locale).
inline bool is_word_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace regexp_program
