// The fixture every unit test stands on. What the driver builds once at
// start-up (the string and identifier tables, the instruction table, the
// predefined macros, the include list) is built once per process in the test
// configuration; everything a test can change (the configuration and its
// limits, the stacks, the objects and their tables, the master, the compile
// state, the error state) is made fresh before each test. So every test
// passes alone, in one process with the others, and in any order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/errors.h"
#include "compiler/preprocessor.h"
#include "driver/protected_call.h"

namespace driver_test {

// The test configuration (fixtures may lower a limit for their tests).
constexpr int32_t TEST_HASH_TABLE_SIZE = 1024;
constexpr int32_t TEST_OBJECT_TABLE_SIZE = 1024;
constexpr int32_t TEST_MAX_ARRAY_SIZE = 15000;
constexpr int32_t TEST_MAX_BUFFER_SIZE = 400000;
constexpr int32_t TEST_MAX_MAPPING_SIZE = 15000;
constexpr int32_t TEST_MAX_STRING_LENGTH = 200000;
constexpr int32_t TEST_MAX_COST = 100000;

// Builds the start-up state once; later calls do nothing.
void start_driver_once();
// Start-up state (once), then a fresh run-time state.
void fresh_driver_state();

// Adds the predefined macros as start-up does, with the test settings (the
// name "Test Mud", port 4242) and the -D flags given: the standard macros
// keep their values whatever the test configuration holds.
void add_test_predefines(vyn_predef_t *flags);

// Puts a copy of text (or nothing, for null) in a configuration string slot,
// releasing what the slot held: the slots own their texts.
void set_config_str(int slot, const char *text);
void set_config_int(int slot, int32_t value);

// Runs body under an error context of its own, as the driver runs its work:
// the text of the error that ended it, or "" when it ran to its end.
template <class F> std::string error_in(F &&body) {
    return run_protected(body) ? std::string() : std::string(error_text);
}

class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override { fresh_driver_state(); }
};

// The fresh state, with a scratch mudlib directory of its own as the working
// directory (removed again after the test).
class MudlibTest : public DriverTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Writes a file of the mudlib, making its directories.
    static void write_file(const std::string &path, const std::string &text);

    std::string dir_;
    std::filesystem::path old_dir_;
};

} // namespace driver_test
