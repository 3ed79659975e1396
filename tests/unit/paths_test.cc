// The parts of the path checks and file operations that need no script: the
// canonical form of a path, legal_path, the glob matcher of get_dir, the text
// of a relative symbolic link and the table of open descriptors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/files.h"
#include "driver/paths.h"
#include "values/outbuffer.h"
#include "values/stralloc.h"
#include "tests/unit/plain_glob.h"
#include "tests/unit/driver_fixture.h"

namespace {

using Paths = driver_test::DriverTest;

// Dots are dropped only as a last component: "std/." becomes "std/", while "./a" and "a/./b" keep
// theirs and are then refused. A ".." is refused as a whole component only, so "..c" passes as a
// plain name.
TEST_F(Paths, CanonicalFormAndLegality) {
    struct path_case {
        const char *path, *canonical;
        bool legal;
    };
    const path_case cases[] = {
        {"/std/room.c", "std/room.c", true},
        {"//std///room.c", "std/room.c", true},
        {"std/", "std/", true},
        {"std/.", "std/", true},
        {"std//.", "std/", true},
        {"", ".", true},
        {"/", ".", true},
        {".", ".", true},
        {"a/.b/..c", "a/.b/..c", true},
        {"./a", "./a", false},
        {"a/./b", "a/./b", false},
        {"a/..", "a/..", false},
        {"../a", "../a", false},
        {"a/../b", "a/../b", false},
        {"a#1", "a#1", false},
    };
    for (const path_case &c : cases) {
        // The legality check gets the canonical text, not the raw path, so "/std/room.c" is judged
        // as "std/room.c" and the empty path as ".".
        std::string canon = canonical_path(c.path);
        EXPECT_EQ(canon, c.canonical) << c.path;
        EXPECT_EQ(legal_path(canon.c_str()), c.legal) << c.path;
    }
}

// Every string over the alphabet up to max characters.
std::vector<std::string> all_strings(const std::string &alphabet, size_t max) {
    std::vector<std::string> out{""};
    // The vector is also the work queue: each string shorter than max appends its extensions,
    // which the loop reaches later. The size is therefore read again on every pass, and an index
    // is used because push_back may move the elements. Strings of length max add nothing, which
    // ends the loop.
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i].size() == max) continue;
        for (char c : alphabet)
            out.push_back(out[i] + c);
    }
    return out;
}

TEST_F(Paths, GlobMatchesThePlainRuleOnEveryShortCase) {
    // Five letters up to length 5 give 3906 patterns, and three letters up to length 4 give 121
    // names, so about 473,000 pairs are compared. Names include "*" so that an escaped star has a
    // literal one to match.
    std::vector<std::string> patterns = all_strings("ab*?\\", 5);
    std::vector<std::string> names = all_strings("ab*", 4);
    for (const std::string &p : patterns)
        for (const std::string &n : names)
            ASSERT_EQ(match_string(p.c_str(), n.c_str()), plain_match(p.c_str(), n.c_str()))
                << "pattern " << p << " name " << n;
}

TEST_F(Paths, GlobEdgeCases) {
    // Declared before the table, which keeps only a pointer into it. Without a "b" the last
    // pattern must fail, and a matcher that retried every split between its stars would take far
    // too long.
    const std::string long_name(255, 'a');
    struct glob_case {
        const char *pattern, *name;
        bool match;
    };
    const glob_case cases[] = {
        {"a**", "a", false}, // an inner "*" never matches at the end
        {"a*", "a", true},
        {"*", "", true},
        {"**", "", false},
        {"\\*", "*", true},
        {"a\\", "a", false}, // a final backslash never matches
        {"*.c", "room.c", true},
        {"*.c", "room.h", false},
        {"*a*a*a*a*a*a*a*a*a*a*a*b", long_name.c_str(), false},
    };
    for (const glob_case &c : cases)
        EXPECT_EQ(match_string(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(Paths, SymbolicLinkTextIsRelativeToTheLinksDirectory) {
    struct link_case {
        const char *target, *link, *text;
    };
    // Shared leading directories cancel out, and each one left in the link's directory costs a
    // "../": from "d/x", "d/y" shares "d" and climbs once.
    const link_case cases[] = {
        {"a/b", "d/x/lnk", "../../a/b"},
        {"d/x/y", "d/x/lnk", "y"},
        {"d/y", "d/x/lnk", "../y"},
        {"file", "lnk", "file"},
        {"a/b", "lnk", "a/b"},
        {"top", "d/lnk", "../top"},
        {"d", "d/lnk", "."},
    };
    for (const link_case &c : cases)
        EXPECT_EQ(symlink_text(c.target, c.link), c.text) << c.target << " at " << c.link;
}

TEST_F(Paths, DescriptorTableShowsAnOpenFile) {
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    fputs("12345", f);
    // Without the flush the five bytes could still sit in the stdio buffer and the descriptor
    // would show size 0.
    fflush(f);
    int fd = fileno(f);
    outbuffer_t out;
    outbuf_zero(&out);
    dump_file_descriptors(&out);
    outbuf_fix(&out);
    std::string text = out.buffer;
    free_malloc_string(out.buffer);
    fclose(f);
    const std::string header = "Fd  Device Number  Inode   Mode    Uid    Gid      Size\n"
                               "--  -------------  -----  ------  -----  -----  ----------\n";
    EXPECT_EQ(text.substr(0, header.size()), header);
    char head[8];
    snprintf(head, sizeof head, "%2d", fd);
    size_t at = text.find(std::string("\n") + head);
    ASSERT_NE(at, std::string::npos);
    // The length counts from the newline before the line, so the substring includes its own
    // closing newline.
    std::string line = text.substr(at + 1, text.find('\n', at + 1) - at);
    // Descriptor, device, inode, two blanks, "f" and the permission bits, and
    // the size right-aligned in 12 columns at the end.
    EXPECT_EQ(line.size(), 2u + 13 + 9 + 2 + 1 + 5 + 7 + 7 + 12 + 1) << line;
    // Column 24 is 2 + 13 + 9, just past the inode.
    EXPECT_EQ(line.substr(24, 3), "  f") << line;
    EXPECT_EQ(line.substr(line.size() - 13), "           5\n") << line;
}

} // namespace
