// Saved compiled programs: written at the end of a compile with the
// save_binary pragma and read back instead of compiling; out of date when
// anything they were built from changed; refused with a message, and the
// source compiled instead, when the file is damaged, cut short or made up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "compiler/binaries.h"
#include "compiler/binaries_internal.h"
#include "compiler/binary_image.h"
#include "compiler/program_check.h"
#include "driver/backend.h"
#include "driver/destruct.h"
#include "driver/load_object.h"
#include "driver/master.h"
#include "driver/object_table.h"
#include "driver/paths.h"
#include "interpreter/bytecode.h"
#include "interpreter/trace.h"
#include "tests/fuzz/vyn_harness.h"
#include "tests/unit/vyn_run.h"

namespace {

namespace fs = std::filesystem;

// Sources and binaries get fixed times: sources long ago, "touched" ones
// after every binary written by a test.
constexpr time_t LONG_AGO = 1000000000;

void set_mtime(const std::string &path, time_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class BinariesTest : public VynRunTest {
  protected:
    void SetUp() override {
        VynRunTest::SetUp();
        driver_test::set_config_str(CFG_SAVE_BINARIES_DIRECTORY, "/binaries");
        driver_test::set_config_str(CFG_SIMULATED_EFUN_FILE, "simul.c");
        write_file("simul.c", "// no simul_efuns\n");
        set_mtime("simul.c", LONG_AGO);
        fs::create_directory("binaries");
        driver_id = 11;
        config_id = 22;
        comp_flag = 1; // every step of a load is logged
    }

    void TearDown() override {
        for (object_t *ob : loaded_)
            if (!(ob->flags & O_DESTRUCTED)) destruct_object(ob);
        remove_destructed_objects();
        loaded_.clear();
        if (inherit_file) free_string(inherit_file);
        inherit_file = nullptr;
        comp_flag = 0;
        driver_test::set_config_str(CFG_SAVE_BINARIES_DIRECTORY, nullptr);
        driver_test::set_config_str(CFG_SIMULATED_EFUN_FILE, nullptr);
        VynRunTest::TearDown();
    }

    // A source file of the mudlib, dated long ago.
    void source(const std::string &name, const std::string &text) {
        write_file(name, text);
        set_mtime(name, LONG_AGO);
    }
    static void touch(const std::string &path) { set_mtime(path, time(nullptr) + 1000); }

    // Loads name as the driver does (a saved program or the source); the
    // object, or null with the error in *err. What the load logged goes to
    // *log.
    object_t *load_object(const std::string &name, std::string *log = nullptr,
                          std::string *err = nullptr) {
        object_t *ob = nullptr;
        testing::internal::CaptureStderr();
        std::string e = driver_test::error_in([&] {
            num_objects_this_thread = 0;
            ob = int_load_object(name.c_str(), nullptr);
        });
        std::string out = testing::internal::GetCapturedStderr();
        if (log) *log = out;
        if (err) *err = e;
        if (ob) loaded_.push_back(ob);
        return ob;
    }
    void unload(object_t *ob) {
        destruct_object(ob);
        remove_destructed_objects();
    }

    // The saved program of name read back directly: null when refused, the
    // log of the attempt in *log.
    program_t *load_binary(const std::string &name, std::string *log) {
        std::string file = name;
        testing::internal::CaptureStderr();
        program_t *prog = int_load_binary(file.data(), nullptr);
        *log = testing::internal::GetCapturedStderr();
        if (prog) programs_.push_back(prog);
        return prog;
    }

    std::string call_in(object_t *ob, const char *fun) { return call(ob, fun); }

    std::vector<object_t *> loaded_;
};

// ==== Every program of the test worlds survives the round trip ====

// A mudlib file compiled with every inherit it needs compiled first and
// entered as an object of that name.
class CorpusTest : public BinariesTest {
  protected:
    program_t *compile_tree(const std::string &file, int depth = 0) {
        for (int attempt = 0; attempt < 20; attempt++) {
            int fd = open(file.c_str(), O_RDONLY);
            if (fd < 0) return nullptr;
            std::string name = file;
            testing::internal::CaptureStderr();
            program_t *prog = compile_file(fd, name.data());
            testing::internal::GetCapturedStderr();
            close(fd);
            if (prog) return prog;
            if (!inherit_file || depth > 8) break;
            char inh[OBJECT_NAME_BUFFER_SIZE];
            bool fits = strip_name(inherit_file, inh, sizeof inh);
            free_string(inherit_file);
            inherit_file = nullptr;
            if (!fits) break;
            program_t *base = compile_tree(std::string(inh) + ".c", depth + 1);
            if (!base) break;
            object_t *ob = get_empty_object(static_cast<int>(base->num_variables_total));
            ob->name = make_object_name(inh);
            ob->prog = base;
            enter_object_hash(ob);
            ob->next_all = obj_list;
            obj_list = ob;
            loaded_.push_back(ob);
        }
        if (inherit_file) free_string(inherit_file);
        inherit_file = nullptr;
        return nullptr;
    }

    // Every .c file below dir.
    static std::vector<std::string> sources(const std::string &dir) {
        std::vector<std::string> out;
        for (const auto &e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file() && e.path().extension() == ".c")
                out.push_back(fs::relative(e.path(), dir).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(CorpusTest, EveryCompiledProgramPassesTheChecksAndComesBackTheSame) {
    fs::copy(std::string(ORVEX_SOURCE_DIR) + "/tests/scripts/mudlib", ".",
             fs::copy_options::recursive);
    fs::copy(std::string(ORVEX_SOURCE_DIR) + "/tests/fuzz/corpus/vyn_fuzz", "fuzz",
             fs::copy_options::recursive);
    write_file("base.c", vyn_fuzz::BASE_SOURCE);
    write_file("inc.h", vyn_fuzz::INCLUDE_SOURCE);
    write_file("save_all.h", "#pragma save_binary\n");
    for (const auto &e : fs::recursive_directory_iterator("."))
        if (e.is_regular_file()) set_mtime(e.path().string(), LONG_AGO);
    driver_test::set_config_str(CFG_GLOBAL_INCLUDE_FILE, "\"/save_all.h\"");
    comp_flag = 0;

    // The script world's files call its simul_efuns.
    program_t *simul = compile_tree("secure/simul_efun.c");
    ASSERT_NE(simul, nullptr);
    object_t *simul_ob = get_empty_object(static_cast<int>(simul->num_variables_total));
    simul_ob->name = make_object_name("secure/simul_efun");
    simul_ob->prog = simul;
    enter_object_hash(simul_ob);
    simul_ob->next_all = obj_list;
    obj_list = simul_ob;
    loaded_.push_back(simul_ob);
    set_simul_efun(simul_ob);

    int compared = 0;
    for (const std::string &file : sources(".")) {
        SCOPED_TRACE(file);
        program_t *prog;
        if (object_t *inherited = find_object2(file.c_str())) {
            prog = inherited->prog; // compiled as an inherit of an earlier file
        } else {
            prog = compile_tree(file);
            if (!prog) continue; // a file broken on purpose, or one that needs more of its world
            programs_.push_back(prog);
        }
        program_check_t check;
        EXPECT_TRUE(check_program(prog, &check)) << check.problem;

        std::string log;
        program_t *back = load_binary(file, &log);
        bool long_string = false;
        for (uint32_t i = 0; i < prog->num_strings; i++)
            long_string = long_string || COUNTED_STRLEN(prog->strings[i]) > 0xFFFF;
        if (prog->program_size == 0 || long_string) {
            // No bytecode: a program of this kind is never taken from disk;
            // a string beyond 16 bits cannot be saved.
            EXPECT_EQ(back, nullptr);
            EXPECT_EQ(fs::exists(binary_path(file.c_str())), !long_string);
            continue;
        }
        ASSERT_NE(back, nullptr) << log;
        compared++;
        ASSERT_EQ(back->program_size, prog->program_size);
        EXPECT_EQ(memcmp(back->program, prog->program, prog->program_size), 0);
        ASSERT_EQ(back->num_functions_defined, prog->num_functions_defined);
        for (uint32_t i = 0; i < prog->num_functions_defined; i++) {
            EXPECT_EQ(back->function_table[i].name, prog->function_table[i].name);
            EXPECT_EQ(back->function_table[i].address, prog->function_table[i].address);
        }
        ASSERT_EQ(back->num_strings, prog->num_strings);
        for (uint32_t i = 0; i < prog->num_strings; i++)
            EXPECT_EQ(back->strings[i], prog->strings[i]);
        // The same line for every byte of code.
        for (uint32_t at = 0; at <= prog->program_size; at++) {
            std::string a = get_line_number(prog->program + at, prog);
            std::string b = get_line_number(back->program + at, back);
            ASSERT_EQ(a, b) << "at " << at;
        }
    }
    remove_simuls();
    simul_efun_ob = nullptr;
    simul_ob->ref--;
    driver_test::set_config_str(CFG_GLOBAL_INCLUDE_FILE, nullptr);
    EXPECT_GT(compared, 100);
}

} // namespace
