// Start-up with a master object that cannot be loaded: the exact message and
// the exit status; and a master flag apply that shuts the driver down.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/e2e/driver_run.h"

namespace {

// Checks how the driver ends or continues start-up depending on its master object. Each test
// writes LPC sources into the fixture's scratch mudlib, builds a configuration that points there,
// runs the real binary and compares exit status, standard error and sometimes the debug log.
// Sources have to be written before the run, since the driver is a separate process that shares
// nothing with the test but these files.
const std::string kMustBeLoadable =
    "The simul_efun (/secure/simul_efun) and master (/secure/master) objects must be loadable.\n";

bool ends_with(const std::string &s, const std::string &suffix) {
    // The size test comes first because the subtraction would otherwise wrap around and compare
    // would throw out_of_range.
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// GoogleTest builds a new fixture for each test, so each starts with an empty mudlib; runs looped
// inside one test share the directory.
class MasterLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        make_dirs(mudlib() + "/log");
        make_dirs(mudlib() + "/secure");
    }
    std::string mudlib() const { return dir / "mudlib"; }
    // The path must match the "log directory" and "debug log file" entries that config() writes.
    std::string log() const { return read_file(mudlib() + "/log/debug.log"); }

    // A configuration with or without a simul_efun file.
    std::string config(bool simul_efun) {
        std::string text =
            "name : Master Tests\n"
            "mudlib directory : " +
            mudlib() +
            "\n"
            "binary directory : /bin\n"
            "log directory : /log\n"
            "include directories : /include\n"
            "save binaries directory : /binaries\n"
            "master file : /secure/master\n" +
            std::string(simul_efun ? "simulated efun file : /secure/simul_efun\n" : "") +
            "swap file : /swapfile\n"
            "debug log file : debug.log\n"
            "time to clean up : 600\n"
            "time to reset : 1800\n"
            "time to swap : 900\n"
            "inherit chain size : 30\n"
            "maximum evaluation cost : 100000\n"
            "maximum array size : 15000\n"
            "maximum buffer size : 400000\n"
            "maximum mapping size : 15000\n"
            "maximum string length : 200000\n"
            "maximum bits in a bitfield : 1200\n"
            "maximum byte transfer : 10000\n"
            "maximum read file size : 200000\n"
            "reserved size : 0\n"
            "hash table size : 7001\n"
            "object table size : 1501\n";
        // The file lies beside the mudlib, not in it, and the returned path includes the scratch
        // directory, ready to pass as the driver's argument.
        std::string path = dir / "test.cfg";
        write_file(path, text);
        return path;
    }
    void source(const std::string &file, const std::string &text) {
        write_file(mudlib() + "/" + file, text);
    }

    scratch_dir dir;
};

// No source is written at all, so the run gets past the absent simul_efun setting and stops at the
// master. Status 255 also tells this from the 126 and 127 of a driver that could not be started.
TEST_F(MasterLoad, AMissingMasterFileEndsStartUp) {
    driver_run_t r = run_orvex({config(false)}, dir.path());
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_TRUE(ends_with(r.err, "No simul_efun\nThe master file /secure/master was not loaded.\n"))
        << r.err;
}

TEST_F(MasterLoad, AMissingMasterFileAfterTheSimulEfun) {
    source("secure/simul_efun.c", "// no functions\n");
    driver_run_t r = run_orvex({config(true)}, dir.path());
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_TRUE(ends_with(r.err, "The master file /secure/master was not loaded.\n")) << r.err;
}

TEST_F(MasterLoad, AMasterThatFailsToLoadEndsStartUp) {
    struct bad_master {
        const char *what;
        const char *text;
    };
    // The three fail at different stages: an unclosed brace does not compile, 1 / zero compiles
    // but divides by 0 when create runs, and the last names a parent that is not in the mudlib.
    // All must end in the same message.
    const bad_master cases[] = {
        {"a compile error", "void create() {\n"},
        {"an error in create", "void create() { int zero; zero = 1 / zero; }\n"},
        {"an inherit that does not exist", "inherit \"/secure/nowhere\";\n"},
    };
    for (const bad_master &c : cases) {
        SCOPED_TRACE(c.what);
        source("secure/simul_efun.c", "// no functions\n");
        // Replaces the previous case's master, as write_file truncates.
        source("secure/master.c", c.text);
        driver_run_t r = run_orvex({config(true)}, dir.path());
        EXPECT_EQ(r.exit_status, 255);
        EXPECT_TRUE(ends_with(r.err, kMustBeLoadable)) << r.err;
        EXPECT_TRUE(ends_with(log(), kMustBeLoadable)) << log();
        EXPECT_EQ(log().find("Initializations complete"), std::string::npos);
    }
}

// The flags reach the apply as "go", "stop" and "never". The first matches nothing, the second
// calls shutdown(3), and that 3 must come back as the exit status without epilog having run.
TEST_F(MasterLoad, AShutdownInTheFlagApplyEndsTheProcessAtOnce) {
    source("secure/master.c", "void flag(string text) { if (text == \"stop\") shutdown(3); }\n"
                              "string *epilog(int e) { write(\"epilog ran\\n\"); return 0; }\n");
    driver_run_t r = run_orvex({config(false), "-fgo", "-fstop", "-fnever"}, dir.path());
    EXPECT_EQ(r.exit_status, 3) << r.err;
    EXPECT_EQ(r.err.find("epilog ran"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Unknown flag"), std::string::npos) << r.err;
}

// Return type mixed lets one template return a number, an empty array and a string. These drivers
// start up fully and would run on, so the hang-up ends them; if the trigger text did not appear,
// the timeout would leave exit_status at -1000 and fail the check.
TEST_F(MasterLoad, AnEpilogWithNothingToPreloadWritesNoPreloadLine) {
    for (const char *result : {"0", "({ })", "\"not an array\""}) {
        SCOPED_TRACE(result);
        source("secure/master.c", std::string("mixed epilog(int e) { return ") + result + "; }\n");
        driver_run_t r =
            run_orvex_signalled({config(false)}, dir.path(), "Initializations complete.", SIGHUP);
        EXPECT_EQ(r.exit_status, 0) << r.err; // the hang-up shuts the driver down
        EXPECT_EQ(log().find("Loading preloaded files"), std::string::npos) << log();
        EXPECT_NE(log().find("Initializations complete.\n"), std::string::npos) << log();
    }
}

} // namespace
