// The start-up steps that do not need a running driver: the configuration
// file argument, both flag passes, the fail message and the load-average
// factors.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/config.h"
#include "compiler/preprocessor.h"
#include "driver/startup.h"
#include "base/xalloc.h"
#include "tests/unit/driver_fixture.h"

namespace {

// A mutable argv for the flag passes.
struct args_t {
    // Inserts the program name first, so the caller's argument i ends up at argv()[i + 1]. The
    // pointers are taken only after that insertion, because it moves the strings and would leave
    // earlier pointers stale.
    explicit args_t(std::vector<std::string> a) : text(std::move(a)) {
        text.insert(text.begin(), "orvex");
        for (std::string &s : text)
            ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    // Leaves out the closing null pointer, which is in ptrs but not in text.
    int argc() const { return static_cast<int>(text.size()); }
    char **argv() { return ptrs.data(); }
    // Owns the characters that ptrs points into. Changing text later, or copying the struct, would
    // leave ptrs aimed at the wrong strings.
    std::vector<std::string> text;
    std::vector<char *> ptrs;
};

// The flags and the predefine list are globals that the passes add to, so counts from an earlier
// test would show up in the next. Only the list nodes are freed: their flag texts lie inside an
// argv.
void clear_flags() {
    t_flag = comp_flag = e_flag = no_ip_demon = 0;
    while (vyn_predefs) {
        // Read before the node is freed, since the link lives in the node.
        vyn_predef_t *next = vyn_predefs->next;
        xfree(vyn_predefs);
        vyn_predefs = next;
    }
}

using StartupArguments = driver_test::DriverTest;

TEST_F(StartupArguments, ConfigurationFileIsTheFirstNonFlag) {
    struct arg_case {
        std::vector<std::string> args;
        int index; // into args, -1: none
    };
    const arg_case cases[] = {
        {{}, -1},
        {{"-N", "-t"}, -1},
        {{"world.cfg"}, 0},
        {{"-N", "-DX", "world.cfg", "other.cfg"}, 2},
        {{"-", "world.cfg"}, 1},
        {{"", "world.cfg"}, 0}, // an empty argument does not begin with "-"
    };
    for (const arg_case &c : cases) {
        args_t a(c.args);
        char *found = find_config_file_argument(a.argc(), a.argv());
        if (c.index < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, a.argv()[c.index + 1]);
    }
}

TEST_F(StartupArguments, FirstPass) {
    clear_flags();
    // The unknown "-x" and the lone "-" must get through this pass without an exit; the second
    // pass refuses a lone "-".
    args_t a({"-DFIRST", "world.cfg", "-N", "-DSECOND=2", "-N", "-x", "-e", "-"});
    EXPECT_FALSE(first_flag_pass(a.argc(), a.argv()));
    // Each -N adds one, so the two give 2.
    EXPECT_EQ(no_ip_demon, 2);
    EXPECT_EQ(e_flag, 0); // left for the second pass
    // Newest first, each the text after "-D" in place.
    ASSERT_NE(vyn_predefs, nullptr);
    // "-DSECOND=2" is argument 3, hence argv()[4]; adding 2 skips the "-D".
    EXPECT_EQ(vyn_predefs->flag, a.argv()[4] + 2);
    EXPECT_STREQ(vyn_predefs->flag, "SECOND=2");
    ASSERT_NE(vyn_predefs->next, nullptr);
    EXPECT_STREQ(vyn_predefs->next->flag, "FIRST");
    EXPECT_EQ(vyn_predefs->next->next, nullptr);
    clear_flags();
}

TEST_F(StartupArguments, FirstPassErrors) {
    args_t bare({"world.cfg", "-D"});
    EXPECT_EXIT(first_flag_pass(bare.argc(), bare.argv()), testing::ExitedWithCode(255),
                "^Illegal flag syntax: -D\n$");
    args_t bad_dir({"-m/no/such/directory"});
    EXPECT_EXIT(first_flag_pass(bad_dir.argc(), bad_dir.argv()), testing::ExitedWithCode(255),
                "^Bad mudlib directory: /no/such/directory\n$");
}

TEST_F(StartupArguments, MudlibFlagChangesDirectoryAtOnce) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/orvex-mudlib-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    // The directory change and the new mud_lib stay in the child process, so later tests keep
    // their working directory. The exit status carries the verdict back.
    EXPECT_EXIT(
        {
            args_t a({"-m" + dir});
            bool changed = first_flag_pass(a.argc(), a.argv());
            char cwd[PATH_MAX];
            bool here = getcwd(cwd, sizeof cwd) && dir == cwd;
            _exit(changed && here && dir == mud_lib ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    rmdir(tmpl);
}

TEST_F(StartupArguments, SecondPass) {
    clear_flags();
    external_port[0] = port_def_t{PORT_ASCII, 4000, -1, 0, 0, 0, 0};
    // The flags that belong to the first pass (-D, -N and -m) are mixed in to show that this pass
    // accepts them without acting on them.
    args_t a({"-e", "-c", "-t", "-t", "world.cfg", "-p5555", "-y", "-DX", "-N", "-mlib", "-e",
              "-fno-master-yet"});
    second_flag_pass(a.argc(), a.argv());
    EXPECT_EQ(e_flag, 2);
    EXPECT_EQ(comp_flag, 1);
    EXPECT_EQ(t_flag, 2);
    EXPECT_EQ(no_ip_demon, 0);
    EXPECT_EQ(vyn_predefs, nullptr);
    // -p changes the number of the first port, not its kind.
    EXPECT_EQ(external_port[0].port, 5555);
    EXPECT_EQ(external_port[0].kind, PORT_ASCII);

    args_t d({"-d"});
    testing::internal::CaptureStderr();
    // Unlike a bad flag, -d only prints its message and returns, so plain capture is enough.
    second_flag_pass(d.argc(), d.argv());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Driver must be compiled with DEBUG_MACRO on to use -d.\n");
    clear_flags();
}

TEST_F(StartupArguments, SecondPassErrors) {
    struct error_case {
        std::string flag, message;
    };
    // 70000 is a well-formed number but exceeds 65535, the highest port, so it gets the same
    // message as text that is no number.
    const error_case cases[] = {
        {"-q", "Unknown flag: -q\n"},
        {"-", "Unknown flag: -\n"},
        {"-T", "Unknown flag: -T\n"}, // letters are case-sensitive
        {"-p", "Illegal flag syntax: -p\n"},
        {"-pfour", "Illegal flag syntax: -pfour\n"},
        {"-p70000", "Illegal flag syntax: -p70000\n"},
    };
    for (const error_case &c : cases) {
        SCOPED_TRACE(c.flag);
        args_t a({"-e", c.flag, "-e"});
        // The message is used as a regular expression anchored at both ends, so nothing else may
        // be printed. A new case containing special characters would need them escaped.
        EXPECT_EXIT(second_flag_pass(a.argc(), a.argv()), testing::ExitedWithCode(255),
                    "^" + c.message + "$");
    }
}

using StartupState = driver_test::DriverTest;

TEST_F(StartupState, DefaultFailMessage) {
    struct fail_case {
        const char *configured, *message;
    };
    // Null and empty both select the built-in text. Otherwise a newline is appended and the spaces
    // are kept.
    const fail_case cases[] = {
        {nullptr, "What?\n"},
        {"", "What?\n"},
        {"Huh?", "Huh?\n"},
        {"  Say again.  ", "  Say again.  \n"},
    };
    for (const fail_case &c : cases) {
        SCOPED_TRACE(c.configured ? c.configured : "(null)");
        // Shared strings stay in their table: check in a child.
        EXPECT_EXIT(
            {
                xfree(config_str[CFG_DEFAULT_FAIL_MESSAGE]);
                config_str[CFG_DEFAULT_FAIL_MESSAGE] =
                    c.configured ? strdup(c.configured) : nullptr;
                set_default_fail_message();
                _exit(strcmp(default_fail_message, c.message) == 0 ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST_F(StartupState, LoadAverageFactors) {
    init_consts();
    EXPECT_DOUBLE_EQ(consts[0], 1.0);
    for (int i = 1; i < NUM_CONSTS; i++) {
        // Dividing by 900.0 keeps the fraction; integer division would give 0 for small i. For i =
        // 1 the factor is about 0.99889.
        EXPECT_DOUBLE_EQ(consts[i], std::exp(-i / 900.0));
        EXPECT_LT(consts[i], consts[i - 1]);
    }
}

} // namespace
