// Start-up of the real driver binary: the command line, the configuration
// file with its errors and warnings, the mudlib directory and the debug log.
// The mudlib of these tests has no files: every good start-up ends when the
// simul_efun file is not there.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/e2e/driver_run.h"

namespace {

// Printed on standard output once the configuration has been accepted. Errors in the configuration
// expect an empty standard output, so this line tells the two stages apart.
const std::string kTables = "Initializing internal tables....\n";
// The configured name /secure/simul_efun is reported without its leading slash and with .c added.
const std::string kSimulEfunMissing = "The simul_efun file secure/simul_efun.c was not loaded.\n";
// The parentheses matter: braces would pick the initializer list constructor and give two
// characters, the one with code 76 and a dash, instead of 76 dashes.
const std::string kDashes(76, '-');

// compare cuts the count down to the length of s, so an s shorter than prefix is unequal and
// nothing is read past its end.
bool starts_with(const std::string &s, const std::string &prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}
bool ends_with(const std::string &s, const std::string &suffix) {
    // The size test has to come first: for an s shorter than suffix the subtraction would wrap
    // round and compare would throw std::out_of_range.
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The settings of a good configuration, in file order.
std::vector<std::pair<std::string, std::string>> good_settings(const std::string &mudlib) {
    // Five of these keys are optional and so missing from kRequiredKeys: simulated efun file,
    // debug log file, default fail message, global include file and reserved size.
    return {
        {"name", "Test World"},
        {"mudlib directory", mudlib},
        {"binary directory", "/bin"},
        {"log directory", "/log"},
        {"include directories", "/include:/sys"},
        {"save binaries directory", "/binaries"},
        {"master file", "/secure/master"},
        {"simulated efun file", "/secure/simul_efun"},
        {"swap file", "/swapfile"},
        {"debug log file", "driver.log"},
        {"default fail message", "What?"},
        {"global include file", "<globals.h>"},
        {"time to clean up", "600"},
        {"time to reset", "1800"},
        {"time to swap", "900"},
        {"inherit chain size", "30"},
        {"maximum evaluation cost", "1000000"},
        {"maximum array size", "15000"},
        {"maximum buffer size", "400000"},
        {"maximum mapping size", "15000"},
        {"maximum string length", "200000"},
        {"maximum bits in a bitfield", "1200"},
        {"maximum byte transfer", "10000"},
        {"maximum read file size", "200000"},
        {"reserved size", "0"},
        {"hash table size", "7001"},
        {"object table size", "1501"},
    };
}

// The keys whose absence stops start-up, in the order they are looked up.
const std::vector<std::string> kRequiredKeys = {
    "name",
    "mudlib directory",
    "binary directory",
    "log directory",
    "include directories",
    "save binaries directory",
    "master file",
    "swap file",
    "time to clean up",
    "time to reset",
    "time to swap",
    "inherit chain size",
    "maximum evaluation cost",
    "maximum array size",
    "maximum buffer size",
    "maximum mapping size",
    "maximum string length",
    "maximum bits in a bitfield",
    "maximum byte transfer",
    "maximum read file size",
    "hash table size",
    "object table size",
};

// Googletest makes a new fixture object for each test, so each has its own scratch directory. A
// test writes a configuration with config_text and write_config, starts the driver with run, and
// hands the result to one of the expect_ helpers.
class Startup : public ::testing::Test {
  protected:
    // The good configuration puts its debug log in /log under the mudlib, and the tests that read
    // the log back count on that directory being there.
    void SetUp() override { make_dirs(mudlib() + "/log"); }

    std::string mudlib() const { return dir / "mudlib"; }
    // The /log part repeats the "log directory" value of good_settings. A test that changes that
    // setting, or uses -m, has to spell out its own path.
    std::string log_path(const std::string &file = "driver.log") const {
        return mudlib() + "/log/" + file;
    }

    // A good configuration without the keys in drop, followed by the raw
    // lines of add.
    std::string config_text(const std::vector<std::string> &drop = {},
                            const std::vector<std::string> &add = {}) const {
        // These two lines head each configuration, so every test also relies on the driver
        // skipping comments and empty lines.
        std::string text = "# configuration written by the start-up tests\n\n";
        // To replace a setting, name its key in drop and give the new line in add. With add alone
        // the good line would stand first and win, as the case "first matching line wins" shows.
        for (const auto &[key, value] : good_settings(mudlib())) {
            bool dropped = false;
            // The key must match exactly: a name in drop that fits no key removes nothing and is
            // not reported.
            for (const std::string &d : drop)
                dropped |= d == key;
            if (!dropped) text += key + " : " + value + "\n";
        }
        for (const std::string &line : add)
            text += line + "\n";
        return text;
    }

    std::string write_config(const std::string &text, const std::string &name = "test.cfg") {
        // A second call with the same name writes to the same path, which suits the loops over
        // cases. A test that needs two configurations side by side names one of them, like
        // bad.cfg.
        std::string path = dir / name;
        write_file(path, text);
        return path;
    }

    driver_run_t run(const std::vector<std::string> &args) { return run_orvex(args, dir.path()); }

    // A start-up that read the configuration and stopped with message.
    void expect_config_error(const driver_run_t &r, const std::string &cfg,
                             const std::string &message) {
        // The parent sees only the low eight bits of an exit status, so an exit with -1 also shows
        // up as 255.
        EXPECT_EQ(r.exit_status, 255);
        EXPECT_EQ(r.out, "");
        // The whole text is compared, so an additional warning or a second error fails the test.
        // The message has to bring its own final newline.
        EXPECT_EQ(r.err, "using config file: " + cfg + "\n" + message);
    }

    // A start-up that went as far as loading the simul_efun object.
    void expect_reaches_master(const driver_run_t &r, const std::string &cfg) {
        // A good start-up ends with the same status as a failed one, so the status proves little.
        // The first line of standard output and the last line of standard error make the
        // difference.
        EXPECT_EQ(r.exit_status, 255) << r.err;
        EXPECT_TRUE(starts_with(r.out, kTables)) << r.out;
        // Only the beginning and the end of standard error are fixed here; warnings and the banner
        // may stand between them. AcceptedConfigurationFiles checks that middle part itself.
        EXPECT_TRUE(starts_with(r.err, "using config file: " + cfg + "\n")) << r.err;
        EXPECT_TRUE(ends_with(r.err, kSimulEfunMissing)) << r.err;
        EXPECT_EQ(r.err.find("Unknown flag"), std::string::npos) << r.err;
    }

    // The debug log holds the banner for name and nothing else (the missing
    // simul_efun file is reported on standard error only).
    void expect_log(const std::string &path, const std::string &name) {
        std::string log = read_file(path);
        std::string head = kDashes + "\n" + name + " (Orvex ";
        // The steps below cut the log at fixed offsets and need this head to be there: substr
        // throws when the log is shorter than 77 characters. A failed ASSERT leaves this helper
        // only, and the calling test goes on.
        ASSERT_TRUE(starts_with(log, head)) << path << ":\n" << log;
        // The search starts at offset 77, past the 76 dashes and their newline, so it finds the
        // end of the banner line.
        std::size_t line_end = log.find('\n', kDashes.size() + 1);
        // The banner runs from offset 77 up to line_end: with line_end at 140 it has 140 - 76 - 1
        // = 63 characters.
        std::string banner = log.substr(kDashes.size() + 1, line_end - kDashes.size() - 1);
        // "<name> (Orvex <version>) starting up on <arch> - <ctime without its newline>"
        std::regex form(
            " \\(Orvex [0-9][^)]*\\) starting up on Linux-x86_64 - "
            "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}$");
        // Cutting the name off by its length spares escaping it for the regular expression. The
        // form is anchored at its end only, because the head check has already fixed what follows
        // the name.
        EXPECT_TRUE(std::regex_search(banner.substr(name.size()), form)) << banner;
        // One newline ends the banner and two empty lines follow. With the size check below, this
        // leaves no room for further text.
        EXPECT_EQ(log.compare(line_end, 3, "\n\n\n"), 0) << log;
        EXPECT_EQ(log.size(), line_end + 3) << log;
        EXPECT_EQ(log.find("using config file"), std::string::npos) << log;
    }

    scratch_dir dir;
};

// ---- Command line ---------------------------------------------------------

TEST_F(Startup, UsageWhenNoConfigurationFileIsNamed) {
    // regex_match has to cover all of standard error, so a "using config file" line before the
    // usage text would fail the test.
    const std::regex usage("Orvex [0-9][^ ]* for Linux-x86_64\\.\n"
                           "You must specify the configuration filename as an argument\\.\n");
    // Flags alone count as naming no file. The first element spells out its type because a bare
    // braced list gives the compiler nothing to deduce the type of the whole list from.
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"-N", "-t", "-DX"}}) {
        driver_run_t r = run(args);
        EXPECT_EQ(r.exit_status, 255);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(std::regex_match(r.err, usage)) << r.err;
    }
}

TEST_F(Startup, ConfigurationFileAmongFlags) {
    std::string cfg = write_config(config_text());
    // The first argument without a leading dash is the configuration file, whether flags stand
    // before or after it.
    const std::vector<std::vector<std::string>> cases = {
        {cfg},
        {"-N", cfg},
        {cfg, "-N"},
        {cfg, "second-name-is-ignored"},
        // Flags of the pass after the master are not looked at before it:
        // neither an unknown letter nor a lone dash stops start-up earlier.
        {"-DFOO", "-DBAR=1", "-N", cfg, "-y", "-e", "-c", "-t", "-d", "-Z", "-"},
    };
    for (const auto &args : cases) {
        // Failures inside the expect_ helpers point at the helper's lines; the trace adds which
        // arguments were being tried.
        SCOPED_TRACE(::testing::PrintToString(args));
        driver_run_t r = run(args);
        expect_reaches_master(r, cfg);
        // The runs share one log path, so a log that was appended to would fail the size check
        // from the second case on.
        expect_log(log_path(), "Test World");
    }
}

TEST_F(Startup, DefineFlagWithoutAName) {
    std::string cfg = write_config(config_text());
    // -DOK is well formed and must pass, so the one message has to come from the bare -D.
    driver_run_t r = run({cfg, "-DOK", "-D"});
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_EQ(r.out, kTables);
    EXPECT_EQ(r.err, "using config file: " + cfg + "\nIllegal flag syntax: -D\n");
}

TEST_F(Startup, MudlibDirectory) {
    // A configured directory that does not exist.
    std::string bad = write_config(
        config_text({"mudlib directory"}, {"mudlib directory : /no/such/dir"}), "bad.cfg");
    driver_run_t r = run({bad});
    EXPECT_EQ(r.exit_status, 255);
    // The tables line is already out, so the directory is tried after the configuration was
    // accepted. That is why expect_config_error, which wants an empty standard output, does not
    // fit here.
    EXPECT_EQ(r.out, kTables);
    EXPECT_EQ(r.err, "using config file: " + bad + "\nBad mudlib directory: /no/such/dir\n");

    // -m replaces it, and the debug log goes into the -m directory.
    std::string other = dir / "other";
    // The configured log directory /log still applies under the -m directory, so it has to exist
    // there too.
    make_dirs(other + "/log");
    r = run({bad, "-m" + other});
    expect_reaches_master(r, bad);
    // log_path would look under the configured mudlib of the fixture, hence the path written out.
    expect_log(other + "/log/driver.log", "Test World");

    // A -m directory that does not exist.
    std::string good = write_config(config_text());
    // The configured directory exists this time, so the error shows that -m wins over a good
    // setting, and also when it stands before the file name.
    r = run({"-m/no/such/mudlib", good});
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_EQ(r.err, "using config file: " + good + "\nBad mudlib directory: /no/such/mudlib\n");
}

// ---- Configuration file ---------------------------------------------------

TEST_F(Startup, ConfigurationFileNotFound) {
    driver_run_t r = run({"nope.cfg"});
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_EQ(r.out, "");
    // No file was opened, so the "using config file" line is missing and the whole text is
    // compared directly.
    EXPECT_EQ(r.err, "*Error: couldn't find or open config file: 'nope.cfg'\n");
}

TEST_F(Startup, ConfigurationFileFallbackDirectory) {
    make_dirs(dir / "etc/config.kfg");
    make_dirs(dir / "run");
    write_file(dir / "etc/config.kfg/world.cfg", config_text());
    // The driver is started with the sibling directory run, which holds no world.cfg; from there
    // ../etc/config.kfg leads to the file.
    driver_run_t r = run_orvex({"world.cfg"}, dir / "run");
    // The name reported is the relative path of the fallback, not the bare name given on the
    // command line.
    expect_reaches_master(r, "../etc/config.kfg/world.cfg");
}

TEST_F(Startup, EachMissingRequiredKeyStopsStartUp) {
    for (const std::string &key : kRequiredKeys) {
        SCOPED_TRACE(key);
        std::string cfg = write_config(config_text({key}));
        driver_run_t r = run({cfg});
        // The message has a blank between the key and the newline; the missing line cases of
        // BadConfigurationFiles expect it too.
        expect_config_error(r, cfg, "*Error in config file.  Missing line:\n\t" + key + " \n");
    }
}

TEST_F(Startup, BadConfigurationFiles) {
    // The text before the x's has 24 characters, so the line has 24 + 96 = 120, and its newline
    // makes it one too long. The key is not among the good settings, so nothing has to be dropped
    // for it.
    const std::string long_line =
        "default error message : " + std::string(96, 'x'); // 121 with newline
    ASSERT_EQ(long_line.size() + 1, 121u);
    // The directory has 96 characters and "/driver.log" adds 11, which gives 107, over the limit
    // of 99. The line itself has 16 + 96 + 1 = 113 with its newline, short enough to get past the
    // line length check.
    const std::string long_dir = "/" + std::string(95, 'a');
    // what labels a failure, drop and add go to config_text, and message is all that may follow
    // the "using config file" line.
    struct bad_case {
        const char *what;
        std::vector<std::string> drop, add;
        std::string message;
    };
    const std::vector<bad_case> cases = {
        {"empty value counts as missing",
         {"name"},
         {"name :"},
         "*Error in config file.  Missing line:\n\tname \n"},
        {"blank value counts as missing",
         {"name"},
         {"name :    "},
         "*Error in config file.  Missing line:\n\tname \n"},
        {"key must start in the first column",
         {"name"},
         {" name : Indented"},
         "*Error in config file.  Missing line:\n\tname \n"},
        {"misspelt key",
         {"swap file"},
         {"swap fiel : /swap"},
         "*Error in config file.  Missing line:\n\tswap file \n"},
        {"number key without a number",
         {"maximum evaluation cost"},
         {"maximum evaluation cost : lots"},
         "*Error in config file.  Missing line:\n\tmaximum evaluation cost \n"},
        {"line of 121 characters",
         {},
         {long_line},
         "*Error in config file: line too long:\n" + long_line + "\n...\n"},
        {"external port kinds are case-sensitive",
         {},
         {"external_port_2 : mud 4001"},
         "Unknown kind of external port: mud\n"},
        {"unknown external port kind",
         {},
         {"external_port_5 : http 80"},
         "Unknown kind of external port: http\n"},
        {"port spec without a number",
         {},
         {"external_port_3 : telnet"},
         "Syntax error in port specification\n"},
        {"port spec without a kind",
         {},
         {"external_port_3 : 4000"},
         "Syntax error in port specification\n"},
        // Ranges checked at start-up.
        {"evaluation cost 0 would never run out",
         {"maximum evaluation cost"},
         {"maximum evaluation cost : 0"},
         "*Error in config file.  Bad value for 'maximum evaluation cost': 0 (must be from 1 to "
         "2147483647).\n"},
        {"negative evaluation cost",
         {"maximum evaluation cost"},
         {"maximum evaluation cost : -5"},
         "*Error in config file.  Bad value for 'maximum evaluation cost': -5 (must be from 1 to "
         "2147483647).\n"},
        {"negative array size",
         {"maximum array size"},
         {"maximum array size : -1"},
         "*Error in config file.  Bad value for 'maximum array size': -1 (must be from 0 to "
         "2147483647).\n"},
        {"negative reserve",
         {"reserved size"},
         {"reserved size : -100"},
         "*Error in config file.  Bad value for 'reserved size': -100 (must be from 0 to "
         "2147483647).\n"},
        {"empty hash table",
         {"hash table size"},
         {"hash table size : 0"},
         "*Error in config file.  Bad value for 'hash table size': 0 (must be from 1 to "
         "1073741824).\n"},
        {"object table too large for a power of two",
         {"object table size"},
         {"object table size : 2000000000"},
         "*Error in config file.  Bad value for 'object table size': 2000000000 (must be from 1 to "
         "1073741824).\n"},
        {"port number above 65535",
         {},
         {"port number : 70000"},
         "*Error in config file.  Bad value for 'port number': 70000 (must be from 0 to 65535).\n"},
        {"external port above 65535",
         {},
         {"external_port_2 : binary 65536"},
         "*Error in config file.  Bad value for 'external_port_2': 65536 (must be from 0 to "
         "65535).\n"},
        {"number beyond 32 bits",
         {"maximum string length"},
         {"maximum string length : 99999999999"},
         "*Error in config file.  Number out of range:\n\tmaximum string length : 99999999999\n"},
        {"debug log path over 99 characters",
         {"log directory"},
         {"log directory : " + long_dir},
         "*Error in config file.  The debug log path (log directory, \"/\" and debug log file) is "
         "longer "
         "than 99 characters:\n\t" +
             long_dir + "/driver.log\n"},
    };
    // Each case breaks one thing in an otherwise good configuration, so the message can come only
    // from that change.
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string cfg = write_config(config_text(c.drop, c.add));
        expect_config_error(run({cfg}), cfg, c.message);
    }
}

TEST_F(Startup, AcceptedConfigurationFiles) {
    // A line of exactly 120 characters with its newline.
    const std::string name120 = std::string(112, 'N');
    // "name : " has 7 characters, and 7 + 112 + 1 for the newline is 120, one less than the line
    // that BadConfigurationFiles expects to be refused.
    ASSERT_EQ(("name : " + name120).size() + 1, 120u);
    // A case that leaves out log gets driver.log from the default member value; only the case
    // without a debug log file line needs another name.
    struct good_case {
        const char *what;
        std::vector<std::string> drop, add;
        std::string messages; // expected between "using config file" and the banner
        std::string name;     // as the banner shows it
        std::string log = "driver.log";
    };
    // The checks see the messages, the name in the banner and the log file. For other values, such
    // as the evaluation cost, they show that the line is accepted, not which number the driver
    // took from it.
    const std::vector<good_case> cases = {
        {"debug log file missing: warning and the default name",
         {"debug log file"},
         {},
         "*Warning: Missing line in config file:\n\tdebug log file \n",
         "Test World",
         "debug.log"},
        {"global include file without quotes",
         {"global include file"},
         {"global include file : globals.h"},
         "Missing '\"' or '<' around global include file name; adding quotes.\n",
         "Test World"},
        {"global include file in double quotes",
         {"global include file"},
         {"global include file : \"globals.h\""},
         "",
         "Test World"},
        {"port number and external_port_1",
         {},
         {"port number : 4000", "external_port_1 : ascii 5000"},
         "Warning: external_port_1 already defined to be 'telnet 4000' by the line\n"
         "    'port number : 4000'; ignoring the line 'external_port_1 : ascii 5000'\n",
         "Test World"},
        {"unknown fd6 kind",
         {},
         {"fd6 kind : carrier-pigeon"},
         "Unknown port type for fd6 kind.  fd6 support disabled.\n",
         "Test World"},
        {"fd6 kind in any case", {}, {"fd6 kind : MuD", "fd6 port : 4005"}, "", "Test World"},
        {"every external port kind",
         {},
         {"external_port_2 : MUD 4001", "external_port_3 : binary 4002",
          "external_port_4 : ascii 4003", "external_port_5 : telnet 4004 and a comment"},
         "",
         "Test World"},
        {"line of exactly 120 characters", {"name"}, {"name : " + name120}, "", name120},
        {"blanks in keys match any run of white space",
         {"name", "time to swap", "maximum evaluation cost"},
         {"name:Compact", "timetoswap:900", "maximum   evaluation\tcost   :   5000"},
         "",
         "Compact"},
        {"first matching line wins",
         {"name"},
         {"names : Wrong", "name : First", "name : Second"},
         "",
         "First"},
        {"value keeps trailing blanks, loses leading ones",
         {"name"},
         {"name :   Spaced World  "},
         "",
         "Spaced World  "},
        {"comments and empty lines anywhere",
         {"name"},
         {"", "# name : Commented", "", "#", "name : Real", ""},
         "",
         "Real"},
        {"zero or negative times mean never",
         {"time to swap", "time to clean up"},
         {"time to swap : -1", "time to clean up : 0"},
         "",
         "Test World"},
        {"text after a number is ignored",
         {"maximum evaluation cost"},
         {"maximum evaluation cost : 50000 instructions"},
         "",
         "Test World"},
        {"optional keys absent",
         {"default fail message", "global include file", "reserved size"},
         {},
         "",
         "Test World"},
    };
    for (const good_case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string cfg = write_config(config_text(c.drop, c.add));
        driver_run_t r = run({cfg});
        expect_reaches_master(r, cfg);
        // The dashes of the banner must follow the messages at once, so a case with empty messages
        // demands that no warning at all is printed.
        std::string head = "using config file: " + cfg + "\n" + c.messages + kDashes + "\n";
        EXPECT_TRUE(starts_with(r.err, head)) << r.err;
        // The name in the banner shows which line was used: of "names : Wrong", "name : First" and
        // "name : Second" it must be First.
        expect_log(log_path(c.log), c.name);
    }
}

// ---- Debug log ------------------------------------------------------------

TEST_F(Startup, DebugLogIsTruncatedAtEachStart) {
    std::string cfg = write_config(config_text());
    // The old text is there before the first start, so a single run is enough to show the
    // truncation.
    write_file(log_path(), "old contents that must go\n");
    driver_run_t r = run({cfg});
    expect_reaches_master(r, cfg);
    expect_log(log_path(), "Test World");
    EXPECT_EQ(read_file(log_path()).find("old contents"), std::string::npos);
}

TEST_F(Startup, DebugLogPathIsRelativeToTheMudlib) {
    make_dirs(mudlib() + "/deep/logs");
    // Leading slashes do not make the log directory absolute: ///deep/logs has to end up as
    // deep/logs under the mudlib.
    std::string cfg =
        write_config(config_text({"log directory", "debug log file"},
                                 {"log directory : ///deep/logs", "debug log file : run.log"}));
    driver_run_t r = run({cfg});
    expect_reaches_master(r, cfg);
    expect_log(mudlib() + "/deep/logs/run.log", "Test World");
}

TEST_F(Startup, DebugLogRefusesASymbolicLink) {
    std::string target = dir / "precious.txt";
    write_file(target, "must survive\n");
    // The link stands exactly where the driver will open its log, so following it would empty
    // precious.txt. Without the link the rest would prove nothing, hence the ASSERT.
    ASSERT_EQ(symlink(target.c_str(), log_path().c_str()), 0);
    std::string cfg = write_config(config_text());
    driver_run_t r = run({cfg});
    // This start-up ends by abort and not by an exit, so the signal is checked instead of the exit
    // status.
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_NE(r.err.find("log/driver.log: "), std::string::npos) << r.err;
    EXPECT_EQ(read_file(target), "must survive\n");
}

TEST_F(Startup, DebugLogEscapesControlCharacters) {
    // \r is used because a hex escape takes in every hex digit after it: \x0dForged would swallow
    // the F. The other two escapes are followed by a bracket and a backslash, which end them.
    std::string cfg = write_config(config_text({"name"}, {"name : Red\x1b[31m\rForged\x7f\tTab"}));
    driver_run_t r = run({cfg});
    expect_reaches_master(r, cfg);
    std::string log = read_file(log_path());
    // The doubled backslashes stand for the visible text \x1b, \x0d and \x7f in the log. The tab
    // has to come through unchanged.
    EXPECT_NE(log.find("Red\\x1b[31m\\x0dForged\\x7f\tTab (Orvex "), std::string::npos) << log;
    // The banner goes to standard error as well as to the log, so the raw characters must be
    // missing from both.
    for (char c : {'\x1b', '\r', '\x7f'}) {
        EXPECT_EQ(log.find(c), std::string::npos);
        EXPECT_EQ(r.err.find(c), std::string::npos);
    }
}

} // namespace
