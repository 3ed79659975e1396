// The regular-expression engine on its own: matches and group positions,
// the compiled node program, the error texts of bad patterns, substitution,
// the error sinks and the limits on work and memory.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "efuns/regexp.h"
#include "efuns/regexp_program.h"
#include "interpreter/frame.h"
#include "tests/unit/driver_fixture.h"

namespace {

using namespace regexp_program;

// Drives the pattern engine directly through regcomp, regexec and regsub, and compares its results
// as plain strings. The helper compile() gives an owned pattern, run() turns the positions left by
// a match into text, and dump() lists the compiled nodes. The calls communicate through globals:
// regexp_user picks where error texts go, regexp_error holds the last one kept, eval_cost is the
// work allowance and regexp_out_of_budget tells whether it ran out. The fixture sets up the first
// three before each test, and table-driven error tests clear regexp_error again before each call.
class Regexp : public driver_test::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        // Matching is charged to eval_cost, so a large allowance keeps ordinary cases from
        // stopping early. LongSubjectsAndBudget lowers it on purpose.
        eval_cost = 1 << 30;
        // With this user, error texts are kept in regexp_error, where the tests read them.
        // ErrorSinks shows the other two settings, which leave it null.
        regexp_user = REGEXP_USER_EFUN;
        regexp_error = nullptr;
    }
    void TearDown() override { regexp_user = 0; }
};

// The compiled pattern; a failure fails the test with the engine's text.
regexp_ptr compile(const char *pattern, int excompat = 0) {
    // Cleared first so that a text printed below belongs to this pattern and not to an earlier
    // failure.
    regexp_error = nullptr;
    regexp_ptr r(regcomp(pattern, excompat));
    // This records the failure but still returns, so callers must handle a null pattern
    // themselves, by skipping the case or by asserting.
    EXPECT_TRUE(r) << "pattern " << pattern << ": " << (regexp_error ? regexp_error : "?");
    return r;
}

// "none", or "s,e" for the whole match followed by " n:s,e" for each group
// that took part, as offsets into subject.
std::string run(regexp *r, const char *subject) {
    if (!regexec(r, subject)) return "none";
    std::string out;
    for (int i = 0; i < REGEXP_SLOTS; i++) {
        // A group that took no part has both pointers null and is left out: "(a)|b" on "b" gives
        // just "0,1".
        if (!r->startp[i] && !r->endp[i]) continue;
        if (i) out += " " + std::to_string(i) + ":";
        // The slots point into the subject itself, so subject must be the very string that was
        // matched, still alive, for the subtraction to mean anything.
        out += std::to_string(r->startp[i] - subject) + "," + std::to_string(r->endp[i] - subject);
    }
    return out;
}

// The program as a list of nodes: "OP(operand)>target", targets as offsets.
std::string dump(const regexp *r) {
    // Indexed directly by opcode, so the order must follow the opcode numbers from END up to
    // WORDEND.
    static const char *const names[] = {"END",    "BOL",    "EOL",       "ANY",     "ANYOF",
                                        "ANYBUT", "BRANCH", "BACK",      "EXACTLY", "NOTHING",
                                        "STAR",   "PLUS",   "WORDSTART", "WORDEND"};
    std::string out;
    // Byte 0 of the program is the magic number; the first node starts at offset 1.
    const unsigned char *p = r->program + 1;
    for (;;) {
        int o = op(p);
        if (!out.empty()) out += " ";
        // Opcodes above WORDEND are the group marks, whose last decimal digit is the group number.
        if (o <= WORDEND)
            out += names[o];
        else
            out += (o < CLOSE ? "OPEN" : "CLOSE") + std::to_string(o % 10);
        size_t len = 0;
        // These three carry a NUL-terminated string, whose length with the NUL must be added to
        // the step below. The operand of STAR is a node of its own and gets listed next.
        if (o == EXACTLY || o == ANYOF || o == ANYBUT) {
            const char *s = reinterpret_cast<const char *>(operand(p));
            out += "(" + std::string(s) + ")";
            len = strlen(s) + 1;
        }
        // Offsets count from the magic byte. For "ab*", BRANCH is at 1, EXACTLY(a) at 4, STAR at
        // 9, EXACTLY(b) at 12 and END at 17. A node without a successor prints no target.
        if (const unsigned char *n = next_node(p)) out += ">" + std::to_string(n - r->program);
        if (o == END) return out;
        // Steps in storage order instead of following the links, so both sides of an alternation
        // appear. The walk relies on END being stored last.
        p += NODE_HEADER + len;
    }
}

struct MatchCase {
    const char *pattern;
    // With 0, plain parentheses group and escaped ones are literal; with 1 it is the other way
    // round.
    int excompat;
    const char *subject;
    // In the format of run().
    const char *result;
};

TEST_F(Regexp, MatchesAndGroups) {
    // Positions are half-open offsets. In "(ab)*abc" on "abababc" the group first takes three
    // pairs, up to 6, where "abc" cannot follow; it gives one back, so its last repetition is 2,4
    // and the whole match 0,7.
    const MatchCase cases[] = {
        // a repeated group reports its last repetition
        {"a(b)*c", 0, "xabbc", "1,5 1:3,4"},
        {"(a|b)*c", 0, "abac", "0,4 1:2,3"},
        {"((a)b)+", 0, "abab", "0,4 1:2,4 2:2,3"},
        {"(ab)*abc", 0, "abababc", "0,7 1:2,4"},
        {"(a)|b", 0, "b", "0,1"},
        {"(a*)?", 0, "aa", "0,2 1:0,2"},
        {"(a)(x)?b", 0, "ab", "0,2 1:0,1"},
        // parentheses: grouping or literal by excompat
        {"a\\(b", 0, "xa(b", "1,4"},
        {"a(b", 1, "a(b", "0,3"},
        {"a\\(b\\)", 1, "xab", "1,3 1:2,3"},
        {"(b)", 1, "ab", "none"},
        // one repeated character, leftmost and greedy
        {"ab*", 0, "a", "0,1"},
        {"ab*", 0, "xabbb", "1,5"},
        {"a+", 0, "baaa", "1,4"},
        {"x*", 0, "abc", "0,0"},
        {"ba?c", 0, "bc", "0,2"},
        {"a.*b", 0, "axbyb", "0,5"},
        {".+b", 0, "ab", "0,2"},
        {"a[bc]*c", 0, "abcbcd", "0,5"},
        {"x*abc", 0, "zzabc", "2,5"},
        {"cat|dog", 0, "hotdog", "3,6"},
        {"A", 0, "a", "none"},
        // anchors and word boundaries
        {"^ab", 0, "cab", "none"},
        {"ab$", 0, "abab", "2,4"},
        {"$", 0, "abc", "3,3"},
        {"^$", 0, "", "0,0"},
        {"\\<", 0, " x", "0,0"},
        {"\\<x", 0, " x", "1,2"},
        {"x\\>", 0, "xy x", "3,4"},
        {"c\\>", 0, "abc", "2,3"},
        {"\\<_a1\\>", 0, "b _a1.", "2,5"},
        // bracket expressions
        {"[]a]", 0, "]", "0,1"},
        {"[]a]", 0, "xa", "1,2"},
        {"[]a]", 0, "b", "none"},
        {"[a-]", 0, "x-", "1,2"},
        {"[a-]", 0, "a", "0,1"},
        {"[^a-c]+", 0, "abcdef", "3,6"},
        {"[^a]", 0, "a", "none"},
        {"[0-9]+", 0, "a1b22", "1,2"},
        {"[.*]", 0, "a*", "1,2"},
        {"[\xe0-\xff]+", 0, "a\xe9\xff", "1,3"},
        {"\xe9+", 0, "a\xe9\xe9", "1,3"},
        // escapes and characters that stay literal
        {"a\\]", 0, "a]", "0,2"},
        {"\\t", 0, "a\tb", "1,2"},
        {"\\b", 0, "a\bb", "1,2"},
        {"a\\nb", 0, "anb", "0,3"},
        {"a{2}", 0, "a{2}", "0,4"},
        {"a\\.b", 0, "axb", "none"},
        {"a\\\\b", 0, "a\\b", "0,3"},
        {"", 0, "abc", "0,0"},
    };
    for (const MatchCase &c : cases) {
        regexp_ptr r = compile(c.pattern, c.excompat);
        if (!r) continue;
        EXPECT_EQ(run(r.get(), c.subject), c.result)
            << "pattern \"" << c.pattern << "\" (excompat " << c.excompat << ") on \"" << c.subject
            << "\"";
        // Finding no match is a normal result and must not leave an error text.
        EXPECT_EQ(regexp_error, nullptr) << c.pattern;
    }
}

TEST_F(Regexp, ProgramsAndStartData) {
    struct {
        const char *pattern;
        const char *program;
        // regstart is the character a match must begin with, or 0 if the pattern does not fix one,
        // as with "x*abc", which can begin with x or a. reganch is 1 for a pattern that starts
        // with ^.
        int regstart, reganch;
        const char *regmust;
    } cases[] = {
        {"ab*", "BRANCH>17 EXACTLY(a)>9 STAR>17 EXACTLY(b) END", 'a', 0, nullptr},
        {"^foo", "BRANCH>14 BOL>7 EXACTLY(foo)>14 END", 0, 1, nullptr},
        {"x*abc", "BRANCH>19 STAR>12 EXACTLY(x) EXACTLY(abc)>19 END", 0, 0, "abc"},
        // on ties the later literal
        {"a*xy.zw", "BRANCH>27 STAR>12 EXACTLY(a) EXACTLY(xy)>18 ANY>21 EXACTLY(zw)>27 END", 0, 0,
         "zw"},
        {"a|b", "BRANCH>9 EXACTLY(a)>17 BRANCH>17 EXACTLY(b)>17 END", 0, 0, nullptr},
        {"(a)", "BRANCH>18 OPEN1>7 BRANCH>15 EXACTLY(a)>15 CLOSE1>18 END", 0, 0, nullptr},
        {"[^ab]", "BRANCH>10 ANYBUT(ab)>10 END", 0, 0, nullptr},
    };
    for (const auto &c : cases) {
        regexp_ptr r = compile(c.pattern);
        if (!r) continue;
        EXPECT_EQ(r->program[0], REGEXP_MAGIC);
        EXPECT_EQ(dump(r.get()), c.program) << c.pattern;
        EXPECT_EQ(r->regstart, c.regstart) << c.pattern;
        EXPECT_EQ(r->reganch, c.reganch) << c.pattern;
        if (c.regmust) {
            // Must stop here on null, because the next line builds a string from the pointer.
            ASSERT_NE(r->regmust, nullptr) << c.pattern;
            EXPECT_EQ(std::string(r->regmust, r->regmlen), c.regmust) << c.pattern;
        } else {
            EXPECT_EQ(r->regmust, nullptr) << c.pattern;
        }
    }
}

TEST_F(Regexp, ErrorsOfBadPatterns) {
    // Declared ahead of the table, which keeps a pointer to its characters.
    std::string big(40000, 'a');
    struct {
        const char *pattern;
        int excompat;
        const char *error;
    } cases[] = {
        {"a\\", 0, "Regular expression cannot end with '\\'.  Use \"\\\\\".\n"},
        {"a\\{2\\}", 0, "sorry, unimplemented operator\n"},
        {"a\\}", 0, "sorry, unimplemented operator\n"},
        {"(a", 0, "unmatched ()\n"},
        {"a)", 0, "unmatched ()\n"},
        {"\\(a", 1, "unmatched ()\n"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", 0, "too many ()\n"},
        {"x**", 0, "nested *?+\n"},
        {"x+?", 0, "nested *?+\n"},
        {"(a*)*", 0, "*+ operand could be empty\n"},
        {"(a|)+", 0, "*+ operand could be empty\n"},
        {"^*", 0, "*+ operand could be empty\n"},
        {"*a", 0, "* follows nothing\n"},
        {"a|+b", 0, "+ follows nothing\n"},
        {"(?)", 0, "? follows nothing\n"},
        {"a]", 0, "unexpected ]\n"},
        {"[z-a]", 0, "invalid [] range\n"},
        {"[abc", 0, "unmatched []\n"},
        {"[]", 0, "unmatched []\n"},
        {"[^", 0, "unmatched []\n"},
        {big.c_str(), 0, "regexp too big\n"},
    };
    for (const auto &c : cases) {
        // Neighbouring rows expect the same text, so a stale one could make a row pass without
        // reporting anything.
        regexp_error = nullptr;
        // Calls regcomp directly because compile() would count the expected null as a failure.
        regexp *r = regcomp(c.pattern, c.excompat);
        EXPECT_EQ(r, nullptr) << c.pattern;
        ASSERT_NE(regexp_error, nullptr) << c.pattern;
        EXPECT_STREQ(regexp_error, c.error) << c.pattern;
    }
    regexp_error = nullptr;
    EXPECT_EQ(regcomp(nullptr, 0), nullptr);
    EXPECT_STREQ(regexp_error, "NULL argument\n");
    // the limits themselves compile
    EXPECT_TRUE(compile("(a)(b)(c)(d)(e)(f)(g)(h)(i)"));
    // Together with the 40000 letters above, this places the size limit between the two lengths.
    EXPECT_TRUE(compile(std::string(30000, 'a').c_str()));
    // A range of one character is valid, unlike the reversed [z-a], and an escaped ] is literal
    // where a bare one is an error.
    EXPECT_TRUE(compile("[a-a]\\]"));
}

TEST_F(Regexp, Substitution) {
    regexp_ptr r = compile("b");
    ASSERT_TRUE(r);
    const char *subject = "abc";
    // regsub takes its text from the positions this match stores in r, so the match must succeed
    // first and subject must outlive the substitutions.
    ASSERT_TRUE(regexec(r.get(), subject));
    struct {
        const char *source;
        // Counts the terminating NUL: "[b]" needs 4 bytes and fails with 3, and even an empty
        // result needs 1.
        int room;
        const char *result; // null: fails with "line too long\n"
    } cases[] = {
        {"[&]", 100, "[b]"}, {"\\\\&", 100, "\\b"}, {"\\&\\0", 100, "&b"}, {"\\x\\", 100, "\\x\\"},
        {"\\1\\9", 100, ""}, // groups that took no part
        {"[&]", 4, "[b]"},   {"[&]", 3, nullptr},   {"&&", 2, nullptr},    {"", 1, ""},
        {"", 0, nullptr},
    };
    for (const auto &c : cases) {
        char dest[100];
        regexp_error = nullptr;
        char *end = regsub(r.get(), c.source, dest, c.room);
        if (!c.result) {
            EXPECT_EQ(end, nullptr) << c.source << " in " << c.room;
            EXPECT_STREQ(regexp_error, "line too long\n") << c.source;
            continue;
        }
        ASSERT_NE(end, nullptr) << c.source << ": " << (regexp_error ? regexp_error : "");
        EXPECT_STREQ(dest, c.result) << c.source;
        // On success the returned pointer is at the terminating NUL, ready for appending.
        EXPECT_EQ(end, dest + strlen(c.result));
    }

    regexp_ptr g = compile("(a)(x)?(b)");
    const char *ab = "zab";
    ASSERT_TRUE(regexec(g.get(), ab));
    char dest[32];
    // Group 3 is "b", group 2 took no part and adds nothing, group 1 is "a" and \0 is "ab", which
    // gives "ba-ab".
    ASSERT_NE(regsub(g.get(), "\\3\\2\\1-\\0", dest, sizeof dest), nullptr);
    EXPECT_STREQ(dest, "ba-ab");
}

TEST_F(Regexp, DamagedAndMissingArguments) {
    char dest[16];
    regexp_ptr r = compile("a");
    ASSERT_TRUE(r);
    struct {
        // Wrapped in a function so that each call runs inside the loop, after regexp_error has
        // been cleared.
        std::function<bool()> call; // true when the call claims success
        const char *error;
    } cases[] = {
        {[&] { return regexec(nullptr, "a") != 0; }, "NULL parameter\n"},
        {[&] { return regexec(r.get(), nullptr) != 0; }, "NULL parameter\n"},
        {[&] { return regsub(nullptr, "&", dest, 16) != nullptr; }, "NULL parm to regsub\n"},
        {[&] { return regsub(r.get(), nullptr, dest, 16) != nullptr; }, "NULL parm to regsub\n"},
        {[&] { return regsub(r.get(), "&", nullptr, 16) != nullptr; }, "NULL parm to regsub\n"},
        {[&] {
             // The damage to the magic byte stays in r, and the regsub case after this one depends
             // on it, so the two must keep their order.
             r->program[0] = 0;
             return regexec(r.get(), "a") != 0;
         },
         "corrupted program\n"},
        {[&] { return regsub(r.get(), "&", dest, 16) != nullptr; },
         "damaged regexp fed to regsub\n"},
    };
    for (const auto &c : cases) {
        regexp_error = nullptr;
        EXPECT_FALSE(c.call()) << c.error;
        EXPECT_STREQ(regexp_error, c.error);
    }

    // An unknown opcode stops the match at once.
    regexp_ptr u = compile("ab");
    ASSERT_TRUE(u);
    u->program[4] = 50; // the EXACTLY after the first BRANCH
    // Drops the first-character hint, so the attempt is not limited to places where an a stands.
    u->regstart = 0;
    regexp_error = nullptr;
    // The return value is the same as for no match; only regexp_error tells them apart.
    EXPECT_EQ(regexec(u.get(), "xab"), 0);
    EXPECT_STREQ(regexp_error, "memory corruption\n");
}

TEST_F(Regexp, ErrorSinks) {
    // For the editor, errors go to stderr with a prefix. The null check below works because SetUp
    // cleared regexp_error and nothing has set it since.
    regexp_user = REGEXP_USER_EDITOR;
    testing::internal::CaptureStderr();
    EXPECT_EQ(regcomp("a\\)", 1), nullptr);
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("ed: regular expression error: unmatched ()\n"), std::string::npos)
        << shown;
    EXPECT_EQ(regexp_error, nullptr) << "the editor's errors are not kept";

    // With no user set, the text is dropped: nothing is printed and nothing is kept, and the null
    // result is the only sign of failure.
    regexp_user = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(regcomp("a)", 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(regexp_error, nullptr);
}

// Patterns whose naive backtracking recurses per character or takes
// exponential time: the matcher keeps its own stack and charges its work.
TEST_F(Regexp, LongSubjectsAndBudget) {
    std::string abab;
    for (int i = 0; i < 100000; i++)
        abab += "ab";
    regexp_ptr loop = compile("(ab)*$");
    ASSERT_TRUE(loop);
    // 100000 pairs make 200000 characters, so the last repetition starts at 199998.
    EXPECT_EQ(run(loop.get(), abab.c_str()), "0,200000 1:199998,200000");
    EXPECT_EQ(regexp_out_of_budget, 0);

    // Each letter can match in two ways, so trying every path would mean 2^28 of them before
    // giving up.
    std::string as(28, 'a');
    regexp_ptr slow = compile("(a|a)*[b]");
    ASSERT_TRUE(slow);
    eval_cost = 100000;
    // Running out also returns 0, so a caller must look at regexp_out_of_budget to tell it from a
    // subject that does not match.
    EXPECT_EQ(regexec(slow.get(), as.c_str()), 0);
    EXPECT_EQ(regexp_out_of_budget, 1);
    EXPECT_LE(eval_cost, 0);
    EXPECT_EQ(regexp_error, nullptr) << "running out of budget is not a pattern error";

    // The next match starts with a clear flag.
    eval_cost = 1 << 30;
    EXPECT_EQ(run(slow.get(), "aab"), "0,3 1:1,2");
    EXPECT_EQ(regexp_out_of_budget, 0);

    // Quadratic work without backtracking points is charged too.
    std::string many(20000, 'a');
    // From each start the star runs to the end and finds no b: about 20000 + 19999 + ... + 1, or
    // 200 million steps, against an allowance of 1000.
    regexp_ptr quad = compile("a*[b]");
    eval_cost = 1000;
    EXPECT_EQ(regexec(quad.get(), many.c_str()), 0);
    EXPECT_EQ(regexp_out_of_budget, 1);

    // A match that needs too many pending alternatives is refused.
    eval_cost = 1 << 30;
    // Each repetition of the group leaves another alternative to come back to, so the pending ones
    // grow with the subject until the limit is hit, although the allowance is ample.
    std::string huge(600000, 'a');
    regexp_ptr wide = compile("(a|b)*$");
    EXPECT_EQ(regexec(wide.get(), huge.c_str()), 0);
    // Unlike a spent budget, this is reported as an error text with the flag left clear.
    EXPECT_STREQ(regexp_error, "regexp too complex\n");
    EXPECT_EQ(regexp_out_of_budget, 0);
}

} // namespace
