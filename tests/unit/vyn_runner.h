// Test support for the compiler: Vyn source texts compiled into programs in
// a scratch mudlib directory, with the compile messages they produced.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "compiler/compile.h"
#include "compiler/symbols.h"
#include "base/config.h"
#include "values/stralloc.h"
#include "tests/unit/lex_fixture.h"

struct compiled_t {
    program_t *prog = nullptr; // one reference, released by the fixture
    std::string messages;      // what the compile reported
    int errors = 0;
};

class VynCompileTest : public driver_test::MudlibTest {
  protected:
    void TearDown() override {
        for (program_t *p : programs_)
            free_prog(p, 1);
        programs_.clear();
        MudlibTest::TearDown();
    }

    // Compiles src as the file name. With plain set, the messages carry no
    // source excerpt (a global include turns the pragma off; the lines of
    // the file keep their numbers).
    compiled_t compile(const std::string &src, const std::string &name = "test.c",
                       bool plain = true) {
        if (plain) write_file("plain_messages.h", "#pragma no_show_error_context\n");
        driver_test::set_config_str(CFG_GLOBAL_INCLUDE_FILE,
                                    plain ? "\"/plain_messages.h\"" : nullptr);
        write_file(name, src);
        compiled_t r;
        int fd = open(name.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        if (fd < 0) return r;
        std::string file = name;
        testing::internal::CaptureStderr();
        r.prog = compile_file(fd, file.data());
        r.messages = testing::internal::GetCapturedStderr();
        r.errors = num_parse_error;
        close(fd);
        driver_test::set_config_str(CFG_GLOBAL_INCLUDE_FILE, nullptr);
        if (r.prog) programs_.push_back(r.prog);
        return r;
    }

    // A source that must compile; fails the test with the messages if not.
    program_t *compile_ok(const std::string &src, const std::string &name = "test.c") {
        compiled_t r = compile(src, name);
        EXPECT_NE(r.prog, nullptr) << r.messages;
        EXPECT_EQ(r.errors, 0) << r.messages;
        return r.prog;
    }

    std::vector<program_t *> programs_;
};
