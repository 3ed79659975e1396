// Resolving paths whose last parts do not exist, and containment.
#include "base/resolved_path.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string real(const std::string &path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? buf : "";
}

// Every branch of the walk back to an existing part: a missing tail under a
// directory, under the root, under the working directory, and runs of "/".
TEST(ResolvedPath, MissingPartsAreAppendedToTheExistingHead) {
    char templ[] = "/tmp/orvex-resolved-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    std::string dir = real(templ);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink((dir + "/sub").c_str(), (dir + "/link").c_str()), 0);
    std::string cwd = real(".");
    struct {
        std::string path, expected;
    } cases[] = {
        {dir, dir},
        {dir + "/sub", dir + "/sub"},
        {dir + "/link/new", dir + "/sub/new"},
        {dir + "/sub/a/b", dir + "/sub/a/b"},
        {dir + "/sub//a//b/", dir + "/sub/a/b"},
        {"/orvex_no_such_top_dir", "/orvex_no_such_top_dir"},
        {"/orvex_no_such_top_dir/x", "/orvex_no_such_top_dir/x"},
        {"orvex_no_such_entry", cwd + "/orvex_no_such_entry"},
        {"", cwd},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolved_path(c.path.c_str()), c.expected) << c.path;
    unlink((dir + "/link").c_str());
    rmdir((dir + "/sub").c_str());
    rmdir(dir.c_str());
}

TEST(ResolvedPath, PlacesWithinADirectoryAreWholeComponents) {
    EXPECT_TRUE(place_within("/a/b", "/a/b"));
    EXPECT_TRUE(place_within("/a/b/c", "/a/b"));
    EXPECT_FALSE(place_within("/a/bc", "/a/b"));
    EXPECT_FALSE(place_within("/a", "/a/b"));
    EXPECT_FALSE(place_within("/a/b", ""));
}

} // namespace
