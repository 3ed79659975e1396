// The configuration file: the key scanner, the slots that set_defaults
// fills, and get_config's back end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/config.h"
#include "efuns/config_efun.h"
#include "values/svalue.h"
#include "tests/unit/driver_fixture.h"

namespace {

// Reads text as the configuration's kept lines.
void load_text(const std::string &text) {
    // Each call discards the lines kept by the previous one, so the cases of a table cannot see
    // one another's text.
    free_config_text();
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    ASSERT_NE(f, nullptr);
    read_config_file(f);
    fclose(f);
}

// found is the scanner's return value, and value is what the buffer must hold afterwards: an empty
// text when nothing was found.
struct string_scan_case {
    const char *text, *pattern;
    int found;
    const char *value;
};

using ConfigScan = driver_test::DriverTest;

// The rules pinned here: blanks inside a key and around the colon are optional in the file, so
// "mudip:" matches "mud ip :". Case counts, the key must start the line and the first line with a
// value wins. Blanks before the value are dropped but blanks after it are kept, so "Foo bar  "
// keeps its two.
TEST_F(ConfigScan, StringValues) {
    const string_scan_case cases[] = {
        {"name : Foo\n", "name : %[^\n]", 1, "Foo"},
        {"name:Foo\n", "name : %[^\n]", 1, "Foo"},
        {"name \t :  \t Foo bar  \n", "name : %[^\n]", 1, "Foo bar  "},
        {"mud ip : 127.0.0.1\n", "mud ip : %[^\n]", 1, "127.0.0.1"},
        {"mudip:127.0.0.1", "mud ip : %[^\n]", 1, "127.0.0.1"}, // last line without newline
        {"name :\n", "name : %[^\n]", 0, ""},
        {"name :   \n", "name : %[^\n]", 0, ""},
        {"name\n", "name : %[^\n]", 0, ""},
        {"namex : Foo\n", "name : %[^\n]", 0, ""},
        {" name : Foo\n", "name : %[^\n]", 0, ""},
        {"Name : Foo\n", "name : %[^\n]", 0, ""},
        {"mudlib directory : /lib\n", "mud ip : %[^\n]", 0, ""},
        {"name : A\nname : B\n", "name : %[^\n]", 1, "A"},
        {"nam : x\nname : B\n", "name : %[^\n]", 1, "B"},
        {"#name : Hidden\n\nname : Shown\n", "name : %[^\n]", 1, "Shown"},
        {"external_port_1 : telnet 4000\n", "external_port_1 : %[^\n]", 1, "telnet 4000"},
        {"external_port_1 : telnet 4000\n", "external_port_2 : %[^\n]", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        load_text(c.text);
        // The buffer starts as junk so that the cases with found 0 show the scanner emptying it,
        // not merely leaving it alone.
        char value[CONFIG_VALUE_SIZE] = "junk";
        // With 0 as the last argument a missing line is no error: the call returns 0 and the
        // process goes on. MissingLines covers 1 and -1.
        EXPECT_EQ(scan_config_line(c.pattern, value, 0), c.found);
        EXPECT_STREQ(value, c.value);
    }
    free_config_text();
}

// As for strings, a failed scan must still store something: value is 0 wherever found is 0.
struct number_scan_case {
    const char *text;
    int found;
    int32_t value;
};

// Digits are read up to the first other character, so "12abc" gives 12. A line whose value is no
// number does not count as a match and the search goes on: "abc" followed by a line with 3 gives
// 3. A sign must touch its digits, so "- 5" is refused.
TEST_F(ConfigScan, NumberValues) {
    const number_scan_case cases[] = {
        {"time to swap : 900\n", 1, 900},
        {"time to swap : -15\n", 1, -15},
        {"timetoswap:+7\n", 1, 7},
        {"time  to\tswap   :    12abc\n", 1, 12},
        {"time to swap : 2147483647\n", 1, 2147483647},
        {"time to swap : -2147483648\n", 1, INT32_MIN},
        {"time to swap : abc\ntime to swap : 3\n", 1, 3},
        {"time to swap :\n", 0, 0},
        {"time to swap : - 5\n", 0, 0},
        {"time to reset : 5\n", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        load_text(c.text);
        // No case expects 12345, so a scan that stored nothing would fail the comparison below.
        int32_t value = 12345;
        EXPECT_EQ(scan_config_line("time to swap : %d\n", &value, 0), c.found);
        EXPECT_EQ(value, c.value);
    }
    free_config_text();
}

// The last argument decides what a missing line does: -1 warns and returns 0, 1 ends the process
// with status 255. Both messages show the pattern up to its colon, which is why a blank stands
// before the newline.
TEST_F(ConfigScan, MissingLines) {
    load_text("other : 1\n");
    char value[CONFIG_VALUE_SIZE];
    testing::internal::CaptureStderr();
    EXPECT_EQ(scan_config_line("debug log file : %[^\n]", value, -1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "*Warning: Missing line in config file:\n\tdebug log file \n");
    // The exit happens in a child process, so the test itself goes on. The expected text is a
    // regular expression, hence the escaped star and full stops.
    EXPECT_EXIT(scan_config_line("master file : %[^\n]", value, 1), testing::ExitedWithCode(255),
                "\\*Error in config file\\.  Missing line:\n\tmaster file \n");
    free_config_text();
}

// The first two values lie one past the limits that NumberValues accepts, 2147483647 and
// -2147483648. The third would not fit in 64 bits either, so a check made after a wider conversion
// must also cope with that conversion overflowing.
TEST_F(ConfigScan, NumbersBeyondThirtyTwoBits) {
    for (const char *text : {"time to swap : 2147483648\n", "time to swap : -2147483649\n",
                             "time to swap : 123456789012345678901234567890\n"}) {
        load_text(text);
        int32_t value;
        EXPECT_EXIT(scan_config_line("time to swap : %d\n", &value, 1),
                    testing::ExitedWithCode(255), "Number out of range");
    }
    free_config_text();
}

// A complete file through set_defaults.
class ConfigFile : public driver_test::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        // mkstemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/orvex-config-XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        // Only the unique name is needed; write opens the file again by its path.
        close(fd);
        path = tmpl;
    }
    void TearDown() override { unlink(path.c_str()); }

    // Runs set_defaults in this process, so it suits only files that are accepted. Tests of a
    // refused file call write and then set_defaults inside EXPECT_EXIT.
    void load(const std::string &extra) {
        write(extra);
        testing::internal::CaptureStderr();
        set_defaults(path.c_str());
        messages = testing::internal::GetCapturedStderr();
    }
    // The file: a complete configuration and the extra lines.
    void write(const std::string &extra) {
        // The extra lines come last and the scanner takes the first match, so they can add keys
        // but not override one given here.
        std::string text = "name :   Spaced World  \n"
                           "mudlib directory : /lib\n"
                           "binary directory : /bin\n"
                           "log directory : /log\n"
                           "include directories : /include\n"
                           "save binaries directory : /binaries\n"
                           "master file : /secure/master\n"
                           "swap file : /swap\n"
                           "debug log file : debug.log\n"
                           "time to clean up : 600\n"
                           "time to reset : 1800\n"
                           "time to swap : -1\n"
                           "inherit chain size : 30\n"
                           "maximum evaluation cost : 1000000\n"
                           "maximum array size : 15000\n"
                           "maximum buffer size : 400000\n"
                           "maximum mapping size : 15000\n"
                           "maximum string length : 200000\n"
                           "maximum bits in a bitfield : 1200\n"
                           "maximum byte transfer : 10000\n"
                           "maximum read file size : 200000\n"
                           "hash table size : 7001\n"
                           "object table size : 1501\n" +
                           extra;
        // Mode "w" empties the file first, so a second load in the same test does not see the
        // extra lines of the first.
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }

    std::string path, messages;
};

TEST_F(ConfigFile, Slots) {
    load("global include file : globals.h\n"
         "fd6 kind : BiNaRy\n"
         "fd6 port : 4999\n");
    // The whole output is compared, so this also shows that the absent optional lines cause no
    // warning.
    EXPECT_EQ(messages,
              "using config file: " + path +
                  "\nMissing '\"' or '<' around global include file name; adding quotes.\n");
    EXPECT_STREQ(config_str[CFG_NAME], "Spaced World  ");
    EXPECT_STREQ(config_str[CFG_GLOBAL_INCLUDE_FILE], "\"globals.h\"");
    EXPECT_STREQ(config_str[CFG_MASTER_FILE], "/secure/master");
    // Optional strings that are absent are empty, never null.
    for (int slot : {CFG_ADDRESS_SERVER_IP, CFG_SIMULATED_EFUN_FILE, CFG_DEFAULT_ERROR_MESSAGE,
                     CFG_DEFAULT_FAIL_MESSAGE, CFG_MUD_IP}) {
        ASSERT_NE(config_str[slot], nullptr) << slot;
        EXPECT_STREQ(config_str[slot], "") << slot;
    }
    EXPECT_EQ(CONFIG_INT(CFG_TIME_TO_SWAP), -1);
    EXPECT_EQ(CONFIG_INT(CFG_OBJECT_TABLE_SIZE), 1501);
    // The kind was written "BiNaRy": its case does not matter, unlike that of a key.
    EXPECT_EQ(CONFIG_INT(CFG_FD6_KIND), PORT_BINARY);
    EXPECT_EQ(CONFIG_INT(CFG_FD6_PORT), 4999);
    // Absent optional numbers, the unused slot and the fixed values.
    EXPECT_EQ(CONFIG_INT(CFG_PORT_NUMBER), 0);
    EXPECT_EQ(CONFIG_INT(CFG_RESERVED_SIZE), 0);
    EXPECT_EQ(CONFIG_INT(CFG_SLOT_20), 0);
    EXPECT_EQ(CONFIG_INT(CFG_EVALUATOR_STACK_SIZE), 1000);
    EXPECT_EQ(CONFIG_INT(CFG_MAX_LOCAL_VARIABLES), 25);
    EXPECT_EQ(CONFIG_INT(CFG_MAX_CALL_DEPTH), 50);
    EXPECT_EQ(CONFIG_INT(CFG_LIVING_HASH_SIZE), 256);
    for (const port_def_t &p : external_port) {
        EXPECT_EQ(p.kind, 0);
        EXPECT_EQ(p.port, 0);
        EXPECT_EQ(p.fd, -1);
    }
}

// Argument and local values in traces: off unless a line turns them on,
// each on its own; only 0 and 1 are accepted.
TEST_F(ConfigFile, TraceValueSettings) {
    load("");
    EXPECT_EQ(trace_arguments, 0);
    EXPECT_EQ(trace_locals, 0);
    load("locals in traceback : 1\n");
    EXPECT_EQ(trace_arguments, 0);
    EXPECT_EQ(trace_locals, 1);
    load("arguments in traceback : 1\n");
    EXPECT_EQ(trace_arguments, 1);
    EXPECT_EQ(trace_locals, 0) << "a later file starts from off again";
    write("arguments in traceback : 2\n");
    EXPECT_EXIT(set_defaults(path.c_str()), testing::ExitedWithCode(255),
                "Bad value for 'arguments in traceback': 2");
    // The child's changes ended with it, so trace_arguments is still 1 from the third load. Both
    // are turned off for the tests that follow.
    trace_arguments = trace_locals = 0;
}

// The password hash's fixed values: the built-in ones unless a line sets
// them; a salt text that is not a hash text, or a suffix of another length,
// ends start-up.
TEST_F(ConfigFile, PasswordHashSettings) {
    load("");
    // These are copies, because the next load changes the texts they are compared with later.
    const std::string builtin_salt = crypt_salt_text, builtin_suffix = crypt_key_suffix;
    // 41 is eight characters, the "!" and 32 more, the same shape as the salt set below.
    EXPECT_EQ(builtin_salt.size(), 41u);
    EXPECT_EQ(builtin_suffix.size(), 4u);
    load("crypt salt : aaaaaaaa!bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\ncrypt key suffix : 1234\n");
    EXPECT_STREQ(crypt_salt_text, "aaaaaaaa!bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    EXPECT_STREQ(crypt_key_suffix, "1234");
    load("");
    EXPECT_EQ(crypt_salt_text, builtin_salt) << "a later file starts from the built-in values";
    EXPECT_EQ(crypt_key_suffix, builtin_suffix);
    // In order: too few characters after the "!", another character in place of the "!", a last
    // character that is not accepted, then suffixes one longer and one shorter than four.
    for (const char *line : {"crypt salt : aaaaaaaa!bbbb\n",
                             "crypt salt : aaaaaaaaxbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n",
                             "crypt salt : aaaaaaaa!bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbz\n",
                             "crypt key suffix : 12345\n", "crypt key suffix : 123\n"}) {
        SCOPED_TRACE(line);
        write(line);
        EXPECT_EXIT(set_defaults(path.c_str()), testing::ExitedWithCode(255), "Bad value for 'crypt");
    }
}

// "port number" claims the first port as telnet even though external_port_1 stands after it and
// asks for ascii 5000. The kind is read in either case, and words after the number are ignored.
TEST_F(ConfigFile, ExternalPorts) {
    load("external_port_2 : MUD 4001\n"
         "external_port_3 : binary   4002 trailing words\n"
         "external_port_5 : ascii 4004\n"
         "port number : 4000\n"
         "external_port_1 : ascii 5000\n");
    EXPECT_NE(messages.find(
                  "Warning: external_port_1 already defined to be 'telnet 4000' by the line\n"
                  "    'port number : 4000'; ignoring the line 'external_port_1 : ascii 5000'\n"),
              std::string::npos)
        << messages;
    // Row i describes external_port_(i+1); the fourth has no line and stays empty. The loop runs
    // to NUM_EXTERNAL_PORTS, so the table needs a row for every port or the loop reads past its
    // end.
    const port_def_t expected[] = {
        {PORT_TELNET, 4000, -1, 0, 0, 0, 0}, {PORT_MUD, 4001, -1, 0, 0, 0, 0},
        {PORT_BINARY, 4002, -1, 0, 0, 0, 0}, {0, 0, -1, 0, 0, 0, 0},
        {PORT_ASCII, 4004, -1, 0, 0, 0, 0},
    };
    for (int i = 0; i < NUM_EXTERNAL_PORTS; i++) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(external_port[i].kind, expected[i].kind);
        EXPECT_EQ(external_port[i].port, expected[i].port);
        EXPECT_EQ(external_port[i].fd, -1);
    }
    EXPECT_EQ(CONFIG_INT(CFG_PORT_NUMBER), 4000);
}

TEST_F(ConfigFile, GetConfigItem) {
    load("fd6 kind : telnet\nmud ip : 10.0.0.1\n");
    // The range goes three slots past either end of the valid 0 to 38.
    for (int slot = -3; slot <= 41; slot++) {
        SCOPED_TRACE(slot);
        svalue_t v;
        // Recognisable values, so that a refused slot can be shown to leave all three fields
        // untouched.
        v.type = T_INVALID;
        v.subtype = 77;
        v.u.number = 4242;
        int ok = get_config_item(&v, slot);
        if (slot < 0 || slot > 38) {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(v.type, T_INVALID); // left alone
            EXPECT_EQ(v.subtype, 77);
            EXPECT_EQ(v.u.number, 4242);
        } else if (slot < 15) {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(v.type, T_STRING);
            EXPECT_EQ(v.subtype, STRING_CONSTANT);
            // The pointers are compared, not the texts: the value refers to the slot's own string,
            // so it must not be freed.
            EXPECT_EQ(v.u.string, config_str[slot]);
        } else {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(v.type, T_NUMBER);
            // Numbers follow the 15 strings, so slot 15 is config_int[0] and slot 38 is
            // config_int[23].
            EXPECT_EQ(v.u.number, config_int[slot - 15]);
        }
    }
    // The loop only compares with the arrays; these check named slots against the values the file
    // gave.
    svalue_t v;
    get_config_item(&v, CFG_MUD_IP);
    EXPECT_STREQ(v.u.string, "10.0.0.1");
    get_config_item(&v, CFG_FD6_KIND);
    EXPECT_EQ(v.u.number, PORT_TELNET);
    get_config_item(&v, CFG_EVALUATOR_STACK_SIZE);
    EXPECT_EQ(v.u.number, 1000);
}

} // namespace
