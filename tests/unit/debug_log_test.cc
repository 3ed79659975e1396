// The debug log: its path, its opening (truncated, never through a link)
// and the escaping of control characters. Opening the log changes process
// state, so those tests run in a child process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "base/config.h"
#include "base/debug_log.h"
#include "tests/unit/driver_fixture.h"

namespace {

// A file that cannot be opened reads as an empty text, which fails the comparisons below because
// each expects some content.
std::string read_all(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class DebugLog : public driver_test::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        char tmpl[] = "/tmp/orvex-log-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(system(("mkdir -p " + dir + "/log").c_str()), 0);
        // The leading "/" is dropped when the path is made, so the log opens relative to the
        // working directory. That is why each child first changes to dir.
        driver_test::set_config_str(CFG_LOG_DIRECTORY, "/log");
        driver_test::set_config_str(CFG_DEBUG_LOG_FILE, "test.log");
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0); }

    std::string dir;
};

TEST_F(DebugLog, Path) {
    struct path_case {
        std::string dir;
        const char *file;
        const char *path; // null: refused
    };
    // 89 characters and the 10 of "/debug.log" make 99, the longest path accepted; one more "d"
    // makes 100 and is refused.
    const std::string dir99 = std::string(89, 'd'); // with "/debug.log": 99 characters
    const std::string path99 = dir99 + "/debug.log";
    const std::string long_file(120, 'f');
    // file and path are bare pointers, so path99 and long_file must outlive the table. dir is a
    // string because some rows build it from a temporary.
    const path_case cases[] = {
        {"/log", "debug.log", "log/debug.log"},
        {"log", "", "log/debug.log"}, // empty name: the default
        {"/log", nullptr, "log/debug.log"},
        {"/", "x.log", "x.log"},
        {"///a/b", "c.log", "a/b/c.log"},
        {"log", "sub/d.log", "log/sub/d.log"},
        {dir99, "debug.log", path99.c_str()},
        {"/" + dir99, "debug.log", path99.c_str()}, // the dropped "/" does not count
        {dir99 + "d", "debug.log", nullptr},
        {"log", long_file.c_str(), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dir + " + " + (c.file ? c.file : "(null)"));
        driver_test::set_config_str(CFG_LOG_DIRECTORY, c.dir.c_str());
        driver_test::set_config_str(CFG_DEBUG_LOG_FILE, c.file);
        char buf[DEBUG_LOG_PATH_MAX + 1];
        // An assertion, so that a wrong answer ends the test before buf is read without a path in
        // it.
        ASSERT_EQ(make_debug_log_path(buf), c.path != nullptr);
        if (c.path) {
            EXPECT_STREQ(buf, c.path);
        }
    }
}

// Tab, newline and the bytes of the UTF-8 letter pass unchanged, while other control characters
// become a backslash, x and two hex digits: a carriage return turns into the four characters \x0d.
TEST_F(DebugLog, TruncatesAndEscapes) {
    std::string log = dir + "/log/test.log";
    std::ofstream(log) << "an old line\n";
    // The child leaves through _exit, which flushes no stdio buffers, so text found in the file
    // had been written out by debug_message itself.
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0) _exit(1);
            debug_message("before the log opens\n");
            start_debug_log();
            debug_message("plain %d\ttab\n", 42);
            debug_message("user text: %s|\n", "ab\x1b[2J\rcd\x01\x7f\xc3\xa9");
            _exit(0);
        },
        testing::ExitedWithCode(0), "user text: ab\\\\x1b\\[2J\\\\x0dcd\\\\x01\\\\x7f");
    // Neither the old line nor the message sent before the log opened may appear here.
    EXPECT_EQ(read_all(log), "plain 42\ttab\n"
                             "user text: ab\\x1b[2J\\x0dcd\\x01\\x7f\xc3\xa9|\n");
}

// The brackets show that both ends of the 10003-byte line arrive, so no fixed-size buffer cuts it.
TEST_F(DebugLog, LongMessagesAreWrittenWhole) {
    std::string log = dir + "/log/test.log";
    std::string big(10000, 'z');
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0) _exit(1);
            start_debug_log();
            debug_message("[%s]\n", big.c_str());
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_all(log), "[" + big + "]\n");
}

TEST_F(DebugLog, RefusesLinksAndSpecialFiles) {
    std::string target = dir + "/precious";
    std::ofstream(target) << "keep me\n";
    ASSERT_EQ(symlink(target.c_str(), (dir + "/log/test.log").c_str()), 0);
    EXPECT_DEATH(
        {
            if (chdir(dir.c_str()) != 0) _exit(1);
            start_debug_log();
        },
        "log/test.log: Too many levels of symbolic links");
    // The link's target was neither truncated nor written to.
    EXPECT_EQ(read_all(target), "keep me\n");

    // A pipe in its place would block start-up or lose the log.
    ASSERT_EQ(unlink((dir + "/log/test.log").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/log/test.log").c_str(), 0600), 0);
    // Only the path is matched, since the reason after it differs from the link's. A failed chdir
    // would also end the child, but without this message.
    EXPECT_DEATH(
        {
            if (chdir(dir.c_str()) != 0) _exit(1);
            start_debug_log();
        },
        "log/test.log: ");
}

} // namespace
