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

class VynCompileTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        init_front_end();
        if (!locals) init_locals();
    }

    void SetUp() override {
        char tmpl[] = "/tmp/orvex_vyn_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        saved_global_include_ = config_str[CFG_GLOBAL_INCLUDE_FILE];
        config_str[CFG_GLOBAL_INCLUDE_FILE] = nullptr;
    }

    void TearDown() override {
        for (program_t *p : programs_)
            free_prog(p, 1);
        programs_.clear();
        config_str[CFG_GLOBAL_INCLUDE_FILE] = saved_global_include_;
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }

    static void write_file(const std::string &path, const std::string &text) {
        std::filesystem::path p(path);
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // Compiles src as the file name. With plain set, the messages carry no
    // source excerpt (a global include turns the pragma off; the lines of
    // the file keep their numbers).
    compiled_t compile(const std::string &src, const std::string &name = "test.c",
                       bool plain = true) {
        static char plain_include[] = "\"/plain_messages.h\"";
        if (plain) {
            write_file("plain_messages.h", "#pragma no_show_error_context\n");
            config_str[CFG_GLOBAL_INCLUDE_FILE] = plain_include;
        } else {
            config_str[CFG_GLOBAL_INCLUDE_FILE] = nullptr;
        }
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
        config_str[CFG_GLOBAL_INCLUDE_FILE] = nullptr;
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

    std::string dir_;
    std::filesystem::path old_dir_;
    char *saved_global_include_ = nullptr;
    std::vector<program_t *> programs_;
};
