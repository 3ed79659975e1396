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

// Gives path the same access and modification time, in whole seconds. The ASSERT returns from this
// helper alone: a failure marks the test as failed, but the caller goes on.
void set_mtime(const std::string &path, time_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Reads in binary mode so that no byte is changed on the way. A file that cannot be opened gives
// an empty string, not a failure.
std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content. The stream is a temporary, closed at the end of the statement, so
// the bytes are in the file on return. The write also sets the file's modification time to now,
// which makes it newer than sources dated LONG_AGO.
void put_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The common ground of these tests: a mudlib in the current directory with a save binaries
// directory and a simul_efun file, fixed driver and configuration identities, and a list of loaded
// objects to take down again. Tests go through load_object for the whole path of the driver, or
// through load_binary for the saved program alone.
class BinariesTest : public VynRunTest {
  protected:
    void SetUp() override {
        VynRunTest::SetUp();
        // The setting is a mudlib path with a leading slash; the directory itself is made below as
        // "binaries", relative to the current directory.
        driver_test::set_config_str(CFG_SAVE_BINARIES_DIRECTORY, "/binaries");
        driver_test::set_config_str(CFG_SIMULATED_EFUN_FILE, "simul.c");
        write_file("simul.c", "// no simul_efuns\n");
        // Writing the file dated it now. It is put back in time because a simul_efun file newer
        // than a binary makes that binary out of date.
        set_mtime("simul.c", LONG_AGO);
        fs::create_directory("binaries");
        driver_test::set_config_int(CFG_INHERIT_CHAIN_SIZE, 30);
        // Fixed identities, so that a saved program is out of date by them only where a test
        // changes them. A test that calls init_binaries overwrites both; the next SetUp puts them
        // back.
        driver_id = 11;
        config_id = 22;
        comp_flag = 1; // every step of a load is logged
    }

    void TearDown() override {
        // A test may have destructed an object itself while it is still listed, so the flag is
        // looked at first. The destructed objects are removed before the settings are cleared and
        // the base fixture goes down.
        for (object_t *ob : loaded_)
            if (!(ob->flags & O_DESTRUCTED)) destruct_object(ob);
        remove_destructed_objects();
        loaded_.clear();
        // A load refused for a missing inherit leaves the wanted name here as a string that must
        // be freed. Left in place, it would look like a request to the next test's compile.
        if (inherit_file) free_string(inherit_file);
        inherit_file = nullptr;
        comp_flag = 0;
        driver_test::set_config_str(CFG_SAVE_BINARIES_DIRECTORY, nullptr);
        driver_test::set_config_str(CFG_SIMULATED_EFUN_FILE, nullptr);
        VynRunTest::TearDown();
    }

    // A source file of the mudlib, dated long ago.
    void source(const std::string &name, const std::string &text) {
        // The order matters: writing sets the time to now, so the date is put back afterwards.
        write_file(name, text);
        set_mtime(name, LONG_AGO);
    }
    // 1000 seconds ahead of the clock, so the file is newer than a binary written during the test
    // even when both fall in the same second.
    static void touch(const std::string &path) { set_mtime(path, time(nullptr) + 1000); }

    // Loads name as the driver does (a saved program or the source); the
    // object, or null with the error in *err. What the load logged goes to
    // *log.
    object_t *load_object(const std::string &name, std::string *log = nullptr,
                          std::string *err = nullptr) {
        object_t *ob = nullptr;
        // Marks where the object list began before the load. New objects go in at the head, so the
        // walk below, from the head to this one, meets just what the load added.
        object_t *before = obj_list;
        testing::internal::CaptureStderr();
        // An error raised by the load comes back as text instead of leaving this function, so the
        // stderr capture begun above is ended in either case.
        std::string e = driver_test::error_in([&] {
            // Each load starts its count from zero, whatever a load that ended in an error left
            // behind.
            num_objects_this_thread = 0;
            ob = int_load_object(name.c_str(), nullptr);
        });
        std::string out = testing::internal::GetCapturedStderr();
        if (log) *log = out;
        if (err) *err = e;
        // The object and every inherit loaded on the way go with the test.
        for (object_t *o = obj_list; o && o != before; o = o->next_all)
            if (!(o->flags & O_DESTRUCTED) &&
                std::find(loaded_.begin(), loaded_.end(), o) == loaded_.end())
                loaded_.push_back(o);
        return ob;
    }
    // Takes ob out of the game so that the next load_object of its name has to load it again. The
    // pointer must not be used afterwards, by the caller or by TearDown, which is why it leaves
    // loaded_ before it is destructed.
    void unload(object_t *ob) {
        clear_apply_cache(); // its slots hold the program
        loaded_.erase(std::remove(loaded_.begin(), loaded_.end(), ob), loaded_.end());
        destruct_object(ob);
        remove_destructed_objects();
    }

    // The saved program of name read back directly: null when refused, the
    // log of the attempt in *log.
    program_t *load_binary(const std::string &name, std::string *log) {
        // The loader takes a writable char pointer, so it gets a copy of the name and not the
        // caller's constant string. Unlike load_object, this names the file with its ".c".
        std::string file = name;
        testing::internal::CaptureStderr();
        program_t *prog = int_load_binary(file.data(), nullptr);
        *log = testing::internal::GetCapturedStderr();
        // A program read here belongs to no object. It goes to the fixture's list, and tests use
        // the returned pointer without freeing it.
        if (prog) programs_.push_back(prog);
        return prog;
    }

    std::string call_in(object_t *ob, const char *fun) { return call(ob, fun); }

    // Objects that TearDown destructs. load_object adds an object once at most; unload takes it
    // out again.
    std::vector<object_t *> loaded_;
};

// A program with something in every field of its saved form: an include,
// an inherit, a class, globals, a string switch, function pointers.
constexpr const char *BASE_SOURCE = "int base_value = 5;\nint base_fn() { return base_value; }\n";
constexpr const char *INCLUDE_SOURCE = "#define GREETING \"hello\"\n";
// Later tests rely on these functions by name: the damage cases look for a string, a local, a
// global, a call, a class and two switches in the function that holds each. The results can be
// worked out by hand: calls gives 7 + 5 = 12, pointers 2 * 3 = 6, classes 1 + 2 = 3. In pick, case
// 0 is taken by the number 0 and not by a string.
constexpr const char *TOP_SOURCE = R"(#pragma save_binary
#include "defs.h"
inherit "base";
class pair { int left; int right; }
int counter = 3;
string text() { return GREETING; }
int local_of(int a) { return a; }
int global_of() { return counter; }
int calls() { return local_of(7) + base_fn(); }
int pick(string s) {
    switch (s) {
    case "north": return 1;
    case "south": return 2;
    case "east": return 3;
    case 0: return 4;
    default: return 5;
    }
}
int numbers(int n) {
    switch (n) { case 1: return 10; case 2..4: return 20; default: return 30; }
}
mixed pointers() { function f = (: $1 * counter :); return evaluate(f, 2); }
int classes() { class pair p = new(class pair, left: 1, right: 2); return p->left + p->right; }
int boom() {
    int zero;
    return 1 / zero;
}
)";

// What the functions of TOP_SOURCE give, in order.
const char *const TOP_FUNCTIONS[] = {"text",     "global_of", "calls",   "pointers",
                                     "classes",  "base_fn",   "boom"};

// Starts each test with top compiled, saved and unloaded again, while base stays loaded. The next
// load of top thus meets a current binary whose inherit is the very program it was made against.
class SavedTop : public BinariesTest {
  protected:
    void SetUp() override {
        BinariesTest::SetUp();
        source("base.c", BASE_SOURCE);
        source("defs.h", INCLUDE_SOURCE);
        source("top.c", TOP_SOURCE);
        // Loaded before top so that base_ is at hand: tests compare top's inherit with it or
        // unload it to see what the loader does without it.
        base_ = load_object("base");
        ASSERT_NE(base_, nullptr);
        std::string log;
        object_t *top = load_object("top", &log);
        ASSERT_NE(top, nullptr) << log;
        ASSERT_TRUE(fs::exists("binaries/top.b")) << log;
        // The results are taken from the freshly compiled program, before it is unloaded, and are
        // what a program read back is measured against.
        results_ = results(top);
        unload(top);
        good_ = file_bytes("binaries/top.b");
    }

    // Every function's result, and pick's for each of its cases.
    std::string results(object_t *ob) {
        // Builds one line of "name=value" pairs, so that two programs can be compared with a
        // single string comparison. A failed apply shows as "?" and an error as its message, so
        // these are compared too.
        std::string out;
        for (const char *f : TOP_FUNCTIONS)
            out += std::string(f) + "=" + call(ob, f) + " ";
        // Three directions have a case of their own; "west" has none and must reach the default,
        // 5.
        for (const char *dir : {"north", "south", "east", "west"}) {
            copy_and_push_string(dir);
            svalue_t *r = apply("pick", ob, 1, ORIGIN_DRIVER);
            out += std::string(dir) + "=" + (r ? render_value(r) : "?") + " ";
        }
        // The number 0 must find case 0 and give 4. If it were treated like an unknown string, the
        // result would be 5.
        push_number(0);
        svalue_t *r = apply("pick", ob, 1, ORIGIN_DRIVER);
        out += "zero=" + (r ? render_value(r) : std::string("?"));
        // One value for each way through numbers: 1 has its own case (10), 3 lies in the range
        // 2..4 (20), and 9 falls to the default (30).
        for (int n : {1, 3, 9}) {
            push_number(n);
            r = apply("numbers", ob, 1, ORIGIN_DRIVER);
            out += " " + std::to_string(n) + "=" + (r ? render_value(r) : "?");
        }
        return out;
    }

    object_t *base_ = nullptr;
    std::string results_;
    std::string good_; // the saved program as written
};

TEST_F(SavedTop, TheSavedProgramIsUsedAndBehavesTheSame) {
    std::string log;
    object_t *top = load_object("top", &log);
    ASSERT_NE(top, nullptr) << log;
    // The whole log is compared, not searched: a compile would add a "compiling" line, so equality
    // shows that the saved program alone was used.
    EXPECT_EQ(log, " loading binary top.c ... done.\n");
    EXPECT_EQ(results(top), results_);
    EXPECT_NE(results_.find("text=\"hello\" global_of=3 calls=12 pointers=6 classes=3 base_fn=5 "
                            "boom=error: *Division by zero\n"),
              std::string::npos)
        << results_;
    EXPECT_NE(results_.find("north=1 south=2 east=3 west=5 zero=4 1=10 3=20 9=30"),
              std::string::npos)
        << results_;
    // The loaded program holds what the loader gave it: one reference, one
    // more on its inherit, its line numbers, an index of its names.
    program_t *prog = top->prog;
    // Without this the applies made by results() would still hold references, and the count of 1
    // below, the object's own, would not come out.
    clear_apply_cache(); // its slots hold references too
    EXPECT_EQ(prog->ref, 1u);
    // The inherit is the live program of base, not a copy of it.
    EXPECT_EQ(prog->inherit[0].prog, base_->prog);
    EXPECT_NE(prog->file_info, nullptr);
    ASSERT_NE(prog->function_name_index, nullptr);
    // function_name_index lists the slots of function_table by rising address of their names, not
    // by their text. Neighbours are compared strictly, so two equal names would fail as well.
    for (uint32_t i = 1; i < prog->num_functions_defined; i++)
        EXPECT_LT(uintptr_t(prog->function_table[prog->function_name_index[i - 1]].name),
                  uintptr_t(prog->function_table[prog->function_name_index[i]].name));
}

// Equal modification times count as current.
TEST_F(SavedTop, ASourceAsOldAsItsBinaryIsCurrent) {
    struct stat st;
    ASSERT_EQ(stat("binaries/top.b", &st), 0);
    // The source gets the binary's time down to the nanosecond. Whole seconds would make it
    // slightly older in most runs, and the equal case would not be tested.
    timespec times[2] = {st.st_mtim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, "top.c", times, 0), 0);
    std::string log;
    EXPECT_NE(load_binary("top.c", &log), nullptr) << log;
}

TEST_F(SavedTop, ABinaryThatIsNoLongerCurrentIsNotUsed) {
    // One way for a saved program to go out of date. change is applied to a good state, and logged
    // is the end of the line that the load must then print.
    struct stale_case {
        const char *what;
        std::function<void()> change;
        const char *logged;
    };
    // Each row changes one thing, and the message tells which check caught it. The configuration
    // row flips bit 16, turning 22 into 65558, so a comparison of the low 16 bits alone would miss
    // it.
    const stale_case cases[] = {
        {"the source touched", [] { touch("top.c"); }, "out of date (source file newer).\n"},
        {"an include touched", [] { touch("defs.h"); }, "out of date (include file newer).\n"},
        {"an include removed", [] { fs::remove("defs.h"); }, "out of date (include file newer).\n"},
        {"the inherited source touched", [] { touch("base.c"); },
         "out of date (inherited source newer).\n"},
        {"the inherit saved again later",
         [] {
             // The content is not a saved program at all: the row expects the time of base.b to be
             // enough to refuse top.b.
             put_bytes("binaries/base.b", "x");
             touch("binaries/base.b");
         },
         "out of date (inherited source newer).\n"},
        {"the simul_efun file touched", [] { touch("simul.c"); },
         "out of date (simul_efun newer).\n"},
        {"the simul_efun file named with a leading slash",
         [] { driver_test::set_config_str(CFG_SIMULATED_EFUN_FILE, "/simul.c"); },
         "out of date (simul_efun newer).\n"},
        {"the simul_efun file named without .c",
         [] { driver_test::set_config_str(CFG_SIMULATED_EFUN_FILE, "simul"); },
         "out of date (simul_efun newer).\n"},
        {"another executable", [] { driver_id++; }, "out of date. (driver changed)\n"},
        {"another configuration", [] { config_id ^= 1 << 16; },
         "out of date. (config file changed)\n"},
    };
    for (const stale_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Everything a row can change is put back before the next one. top.b is written anew and
        // so dated now, the sources go back to LONG_AGO, and the base.b that one row makes is
        // removed; a leftover would be reported in place of the change under test.
        put_bytes("binaries/top.b", good_);
        source("top.c", TOP_SOURCE);
        source("defs.h", INCLUDE_SOURCE);
        source("base.c", BASE_SOURCE);
        set_mtime("simul.c", LONG_AGO);
        fs::remove("binaries/base.b");
        driver_test::set_config_str(CFG_SIMULATED_EFUN_FILE, "simul.c");
        // Two rows change these globals, so their values are kept across the change and put back
        // after the check.
        int32_t ids[2] = {driver_id, config_id};
        c.change();
        std::string log;
        EXPECT_EQ(load_binary("top.c", &log), nullptr);
        EXPECT_EQ(log, std::string(" loading binary top.c ... ") + c.logged);
        driver_id = ids[0];
        config_id = ids[1];
    }
}

// The identities of a run: the same command line gives the same numbers
// in every run, a -D or -m option changes the configuration's, and a
// configuration file named relative to where the driver started (gone
// once it is in the mudlib) counts with the time of the file it was read
// from, not the time of the run.
TEST_F(BinariesTest, TheIdentitiesOfARunAreStable) {
    write_file("world.cfg", "# settings\n");
    set_mtime("world.cfg", LONG_AGO);
    // init_binaries and the lines below work on globals of the driver that other tests share, so
    // both values are kept here and put back at the end.
    std::string saved_name = driver_name;
    int64_t saved_mtime = config_file_mtime;
    // Runs init_binaries as if the driver had been started with args and returns the two
    // identities it set. args is taken by value: the argv pointers lead into its strings, which
    // must be writable and live until the call is over.
    auto ids = [](std::vector<std::string> args) {
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        testing::internal::CaptureStderr();
        init_binaries(int(argv.size()), argv.data());
        testing::internal::GetCapturedStderr();
        return std::pair(driver_id, config_id);
    };
    auto plain = ids({"orvex", "world.cfg", "-N"});
    EXPECT_EQ(ids({"orvex", "world.cfg", "-N"}), plain);
    // With no -D or -m option, the configuration's identity is simply the time of its file;
    // 1000000000 fits in 32 bits, so the cast keeps it whole.
    EXPECT_EQ(plain.second, int32_t(LONG_AGO));
    EXPECT_NE(ids({"orvex", "world.cfg", "-DDEBUG"}).second, plain.second);
    EXPECT_NE(ids({"orvex", "world.cfg", "-m/elsewhere"}).second, plain.second);
    // The place of an option on the command line does not count: before or after the configuration
    // file, both identities come out the same.
    EXPECT_EQ(ids({"orvex", "-DDEBUG", "world.cfg"}), ids({"orvex", "world.cfg", "-DDEBUG"}));

    // The file named next does not exist below the test's directory, so its own time cannot be
    // read and this remembered one must be used. The 5 seconds tell it apart from the time of
    // world.cfg.
    config_file_mtime = LONG_AGO + 5;
    auto relative = ids({"orvex", "started/elsewhere.cfg"});
    EXPECT_EQ(relative.second, int32_t(LONG_AGO + 5));
    EXPECT_EQ(ids({"orvex", "started/elsewhere.cfg"}), relative);
    driver_name = saved_name;
    config_file_mtime = saved_mtime;
}

// The bytes of top.b are put under the name of another source. Times and identities are all in
// order here, so it is the name kept inside the file that gives it away.
TEST_F(SavedTop, ABinaryOfAnotherProgramIsNotUsed) {
    source("other.c", "int other() { return 1; }\n");
    put_bytes("binaries/other.b", good_);
    std::string log;
    EXPECT_EQ(load_binary("other.c", &log), nullptr);
    EXPECT_EQ(log, " loading binary other.c ... binary name inconsistent with file.\n");
}

// The inherit is loaded first, then the saved program is used.
TEST_F(SavedTop, AnInheritNotLoadedYetIsLoadedFirst) {
    unload(base_);
    std::string log;
    EXPECT_EQ(load_binary("top.c", &log), nullptr);
    EXPECT_EQ(log, " loading binary top.c ... missing inherited prog.\n");
    // The refusal says what is missing by leaving its name here. The caller takes over the string:
    // the test frees it and clears the pointer so that the driver's own load below starts with no
    // request pending.
    ASSERT_NE(inherit_file, nullptr);
    EXPECT_STREQ(inherit_file, "base.c");
    free_string(inherit_file);
    inherit_file = nullptr;

    object_t *top = load_object("top", &log);
    ASSERT_NE(top, nullptr) << log;
    // The order of the lines is the order of work: the first try stops at the inherit, base is
    // compiled since its source does not ask to be saved, and the second try then finds it and
    // succeeds.
    EXPECT_EQ(log, " loading binary top.c ... missing inherited prog.\n"
                   " compiling /base.c ... done\n"
                   " loading binary top.c ... done.\n")
        << log;
    EXPECT_EQ(results(top), results_);
}

// The inherit's program is not the one the binary was made against: its
// layout changed (with an old date), or it was replaced by another program.
TEST_F(SavedTop, AnInheritThatChangedShapeMakesTheBinaryOutOfDate) {
    unload(base_);
    // extra comes before base_value and more before base_fn, so the variable and the function both
    // move up a slot: code built for the old layout would reach the wrong ones. source() dates the
    // file LONG_AGO, so the times cannot reveal the change.
    source("base.c", "int extra;\nint base_value = 5;\nint more() { return 1; }\n"
                     "int base_fn() { return base_value; }\n");
    ASSERT_NE(load_object("base"), nullptr);
    std::string log;
    EXPECT_EQ(load_binary("top.c", &log), nullptr);
    EXPECT_EQ(log, " loading binary top.c ... out of date (inherited program changed).\n");

    object_t *top = load_object("top", &log);
    ASSERT_NE(top, nullptr) << log;
    EXPECT_NE(log.find(" compiling /top.c ..."), std::string::npos) << log;
    // A recompile binds to the new slots, and base_fn still returns 5, so the results are those of
    // the first compile.
    EXPECT_EQ(results(top), results_);
}

// Function names that come back at addresses in the opposite order: the
// table keeps its order (the runtime indices), lookups go by the index,
// and the string switch is sorted again for the new addresses.
TEST_F(BinariesTest, LookupsAndSwitchesFollowTheNewAddresses) {
    // Builds 24 functions and a string switch with 24 cases, where number i gives i in both.
    // Counting from 100 keeps the names of a kind equally long, which the fillers below depend on.
    std::string src = "#pragma save_binary\n";
    std::vector<std::string> names;
    for (int i = 0; i < 24; i++) {
        names.push_back("fn_reorder_" + std::to_string(100 + i));
        src += "int " + names.back() + "() { return " + std::to_string(i) + "; }\n";
    }
    src += "int which(string s) {\n    switch (s) {\n";
    for (int i = 0; i < 24; i++)
        src += "    case \"case_reorder_" + std::to_string(100 + i) + "\": return " +
               std::to_string(i) + ";\n";
    src += "    }\n    return -1;\n}\n";
    source("order.c", src);
    object_t *ob = load_object("order");
    ASSERT_NE(ob, nullptr);
    unload(ob);

    // The names are shared again, newest first, so that their addresses
    // run against the table's order. Fillers of the same lengths first use
    // up the blocks the names left free, which an allocator may hand out
    // again in their old order.
    std::vector<char *> held;
    // Odd fillers have 8 + 6 = 14 characters like "fn_reorder_100", even ones 10 + 6 = 16 like
    // "case_reorder_100", so both sizes of block are used up.
    for (int i = 0; i < 4000; i++) {
        char filler[32];
        snprintf(filler, sizeof filler, "%s%06d", i % 2 ? "zz_fill_" : "zz_fill_xx", i);
        held.push_back(make_shared_string(filler));
    }
    // Counts down, so that the name of function 23 is shared first and that of function 0 last.
    for (int i = 23; i >= 0; i--) {
        for (std::string name : {names[size_t(i)], "case_reorder_" + std::to_string(100 + i)}) {
            // The unload must have released the last reference. A name that was still shared would
            // keep its old address, and sharing it again would not move it.
            ASSERT_EQ(findstring(name.c_str()), nullptr) << name << " is still shared";
            // The reference kept in held pins the string: the load below finds it already shared
            // and must use this address.
            held.push_back(make_shared_string(name.c_str()));
        }
    }
    std::string log;
    ob = load_object("order", &log);
    ASSERT_NE(ob, nullptr) << log;
    ASSERT_EQ(log, " loading binary order.c ... done.\n");
    // Checks the test's own ground: at least one name must lie at a higher address than the one
    // after it in the table. If the addresses still rose throughout, the lookups below would pass
    // without proving anything.
    bool out_of_order = false;
    for (uint32_t i = 1; i < ob->prog->num_functions_defined; i++)
        out_of_order = out_of_order || uintptr_t(ob->prog->function_table[i - 1].name) >
                                           uintptr_t(ob->prog->function_table[i].name);
    EXPECT_TRUE(out_of_order) << "the test needs names at reordered addresses";
    for (int i = 0; i < 24; i++) {
        // Goes by the name's new address: a stale index would miss the function or find a
        // different one. The string pushed next asks the same of the switch table.
        EXPECT_EQ(call(ob, names[size_t(i)].c_str()), std::to_string(i)) << names[size_t(i)];
        copy_and_push_string(("case_reorder_" + std::to_string(100 + i)).c_str());
        svalue_t *r = apply("which", ob, 1, ORIGIN_DRIVER);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(render_value(r), std::to_string(i));
    }
    // Held until the last lookup is done, then each reference taken above is given back.
    for (char *s : held)
        free_string(s);
}

// ==== Saving ====

// The master's valid_save_binary is asked with the name and a leading "/".
TEST_F(BinariesTest, TheMasterDecidesWhatIsSaved) {
    struct answer_case {
        const char *master; // the body of the master, or null for none
        bool saved;
    };
    // Without a master, programs are saved; with one, it must say yes. A non-zero answer such as a
    // string is a yes. An error is a no: f is "/saved.c", so f == "" is 0 and the division fails.
    // A master that lacks the function is a no as well.
    const answer_case cases[] = {
        {nullptr, true},
        {"int valid_save_binary(string f) { asked = f; return 1; }\n", true},
        {"mixed valid_save_binary(string f) { asked = f; return \"yes\"; }\n", true},
        {"int valid_save_binary(string f) { asked = f; return 0; }\n", false},
        {"int valid_save_binary(string f) { asked = f; return 1 / (f == \"\"); }\n", false},
        {"int other() { return 1; }\n", false},
    };
    source("saved.c", "#pragma save_binary\nint f() { return 1; }\n");
    for (const answer_case &c : cases) {
        SCOPED_TRACE(c.master ? c.master : "no master");
        // A file left by an earlier row would make the check below see a save that did not happen.
        fs::remove("binaries/saved.b");
        object_t *master = nullptr;
        if (c.master) {
            // Each master records the name it was asked about in a global, which get_asked hands
            // back to the test.
            source("master.c", std::string("string asked;\nstring get_asked() { return asked; }\n") +
                                   c.master);
            master = load_object("master");
            ASSERT_NE(master, nullptr);
            testing::internal::CaptureStderr();
            set_master(master);
            testing::internal::GetCapturedStderr();
        }
        std::string log;
        object_t *ob = load_object("saved", &log);
        ASSERT_NE(ob, nullptr) << log;
        EXPECT_EQ(fs::exists("binaries/saved.b"), c.saved) << log;
        // The row without valid_save_binary never sets asked, so it is left out. The row that
        // fails is included, since it stores the name before it divides.
        if (master && std::string(c.master).find("asked = f") != std::string::npos) {
            EXPECT_EQ(call(master, "get_asked"), "\"/saved.c\"");
        }
        unload(ob);
        if (master) {
            // Undoes set_master by hand: the global is cleared before the object goes, so that the
            // next row, and the tests after it, do not find a destructed master.
            master_ob = nullptr;
            master->ref--; // set_master's reference
            unload(master);
        }
    }
}

TEST_F(BinariesTest, WhatCannotBeSavedIsNotSavedAndTheProgramStillLoads) {
    // A string beyond 16 bits of length.
    std::string text = "\"" + std::string(1000, 'x') + "\"";
    std::string src = "#pragma save_binary\nstring f() {\n    return " + text;
    // Starts at 1 because one piece is already in src: 70 pieces of 1000 characters make 70000,
    // more than the 65535 that a 16-bit length can hold.
    for (int i = 1; i < 70; i++)
        src += " +\n        " + text;
    source("long.c", src + ";\n}\n");
    std::string log;
    object_t *ob = load_object("long", &log);
    ASSERT_NE(ob, nullptr) << log;
    EXPECT_NE(log.find("String too long for save_binary.\n"), std::string::npos) << log;
    EXPECT_EQ(call(ob, "f").size(), 70002u); // with its quotes
    EXPECT_FALSE(fs::exists("binaries/long.b"));

    // No save binaries directory.
    fs::remove_all("binaries");
    source("plain.c", "#pragma save_binary\nint f() { return 1; }\n");
    ob = load_object("plain", &log);
    ASSERT_NE(ob, nullptr) << log;
    // The configured directory itself is not made by a save, though directories missing below it
    // are, as the next test shows.
    EXPECT_FALSE(fs::exists("binaries"));
}

// The file takes its name only when it is complete: a failed save leaves
// neither a part of a file nor its temporary behind, a temporary name that
// is a link is never written through, and the temporary of another driver
// sharing the directory is left alone.
TEST_F(BinariesTest, SavingGoesThroughAFreshTemporaryFile) {
    // Rebuilds the name that a save writes to first: for process 1234, "binaries/two.b.1234.tmp".
    // The process id in it keeps drivers that share the directory apart.
    auto temporary = [](const std::string &path, pid_t pid = getpid()) {
        return path + "." + std::to_string(pid) + ".tmp";
    };
    source("deep/er/one.c", "#pragma save_binary\nint f() { return 1; }\n");
    ASSERT_NE(load_object("deep/er/one"), nullptr);
    EXPECT_TRUE(fs::exists("binaries/deep/er/one.b")) << "missing directories are made";

    source("two.c", "#pragma save_binary\nint f() { return 2; }\n");
    write_file("victim", "untouched");
    // The link's target is read from the directory the link is in, so "../victim" is the file in
    // the mudlib's root. A save that opened the name as it stands would write its bytes there.
    fs::create_symlink("../victim", temporary("binaries/two.b"));
    // The id of this process plus one stands for a second driver, whose half-written file must
    // still have its content after the save.
    std::string other = temporary("binaries/two.b", getpid() + 1);
    write_file(other, "another driver's file in the making");
    ASSERT_NE(load_object("two"), nullptr);
    EXPECT_EQ(file_bytes("victim"), "untouched");
    EXPECT_TRUE(fs::is_regular_file("binaries/two.b"));
    // exists() follows links and victim is still there, so a link left behind would be noticed
    // here.
    EXPECT_FALSE(fs::exists(temporary("binaries/two.b")));
    EXPECT_EQ(file_bytes(other), "another driver's file in the making");

    source("three.c", "#pragma save_binary\nint f() { return 3; }\n");
    // Puts a directory that is not empty where the finished file should go. The temporary can be
    // written, but the last step, the rename, must fail.
    write_file("binaries/three.b/in_the_way", "a directory cannot be renamed over");
    std::string log;
    ASSERT_NE(load_object("three", &log), nullptr);
    EXPECT_NE(log.find("I/O error in save_binary.\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(temporary("binaries/three.b")));
}

// ==== Damaged files ====

// The fields of the saved top.c, found by reading it as the loader does.
struct image_map {
    // These are places in the file, not values: include_count and name_count lead to the 16-bit
    // lengths in front of the include list and the name, block_size to the 32-bit size in front of
    // the block, and block to its first byte.
    size_t include_count, name_count, block_size, block;
    size_t code;       // the block's code, from the file's start
    size_t functions;  // the block's function table
    size_t flags;      // the function flags
    size_t after_block;
    size_t line_block; // its u16 count
    size_t patches;    // the switch list's u16 count
};

// Works out the places from b's length words and from loaded, which must have been read from the
// same bytes: the block lies in memory as it does in the file, so the distance of a table from its
// start is the same in both.
image_map map_image(const std::string &b, const program_t *loaded) {
    image_map m{};
    auto u16 = [&](size_t at) { return size_t(read_u16(reinterpret_cast<const unsigned char *>(&b[at]))); };
    m.include_count = 12;
    // Steps over the length word and what it counts: with a list of 7 bytes, the next length word
    // is at 12 + 2 + 7 = 21.
    m.name_count = m.include_count + 2 + u16(m.include_count);
    m.block_size = m.name_count + 2 + u16(m.name_count);
    m.block = m.block_size + 4;
    // Turns a pointer into the loaded block into a place in the file: its distance from the start
    // of the block, plus where the block starts in the file.
    auto part = [&](const void *p) {
        return m.block + size_t(reinterpret_cast<const unsigned char *>(p) -
                                reinterpret_cast<const unsigned char *>(loaded));
    };
    m.code = part(loaded->program);
    m.functions = part(loaded->function_table);
    m.flags = part(loaded->function_flags);
    m.after_block = m.block + size_t(loaded->total_size);
    size_t at = m.after_block;
    // Behind the block come the texts its pointers stood for, each with a 16-bit length in front:
    // inherits, strings, variables and functions. Only their number is needed to step over them,
    // not their order.
    uint32_t counted = loaded->num_inherited + loaded->num_strings +
                       loaded->num_variables_defined + loaded->num_functions_defined;
    for (uint32_t i = 0; i < counted; i++)
        at += 2 + u16(at);
    m.line_block = at;
    m.patches = at + 2 + u16(at);
    return m;
}

// The code offset of the first instruction op in the function fun.
uint32_t find_instruction(const program_t *prog, const char *fun, int op) {
    for (uint32_t i = 0; i < prog->num_functions_defined; i++) {
        if (strcmp(prog->function_table[i].name, fun) != 0) continue;
        uint32_t at = uint32_t(prog->function_table[i].address);
        while (at < prog->program_size && prog->program[at] != op) {
            int len = instruction_length(prog->program + at);
            // A length of zero or less cannot be stepped over; without this the loop would stand
            // still or run backwards.
            if (len <= 0) break;
            at += uint32_t(len);
        }
        if (at < prog->program_size && prog->program[at] == op) return at;
    }
    // Marks the test as failed but does not stop it, so a value is still returned.
    ADD_FAILURE() << "no instruction " << op << " in " << fun;
    return 0;
}

// The index is the one in function_table, which holds only the program's own functions. The
// runtime slot is last_inherited plus this index.
uint32_t function_index(const program_t *prog, const char *fun) {
    for (uint32_t i = 0; i < prog->num_functions_defined; i++)
        if (strcmp(prog->function_table[i].name, fun) == 0) return i;
    ADD_FAILURE() << "no function " << fun;
    return 0;
}

// The three helpers below use the driver's own readers and writers, so the byte order is that of
// the saved file. They overwrite in place: the size stays the same, and the whole value must lie
// inside the string.
void put16(std::string &b, size_t at, uint16_t v) {
    write_u16(reinterpret_cast<unsigned char *>(&b[at]), v);
}
void put32(std::string &b, size_t at, int32_t v) {
    write_i32(reinterpret_cast<unsigned char *>(&b[at]), v);
}
int32_t get32(const std::string &b, size_t at) {
    return read_i32(reinterpret_cast<const unsigned char *>(&b[at]));
}

TEST_F(SavedTop, ADamagedFileIsRefusedAndTheSourceCompiledInstead) {
    std::string log;
    // The undamaged file is loaded once to find out where things are; the damage then goes into
    // copies of good_ at those places.
    program_t *loaded = load_binary("top.c", &log);
    ASSERT_NE(loaded, nullptr) << log;
    const image_map m = map_image(good_, loaded);
    const size_t header = m.block; // the block's header in the file
    // The block begins with the program's own header, so the offset of a program_t member is also
    // its offset in the file's block.
    auto field = [&](size_t member) { return header + member; };
    const uint32_t text_fn = function_index(loaded, "text");
    const size_t text_entry = m.functions + text_fn * sizeof(function_t);
    // Offsets within the code, also used in the expected messages; m.code is added to get the
    // place in the file. An opcode is at the offset itself, its first operand one byte later.
    const uint32_t string_at = find_instruction(loaded, "text", F_SHORT_STRING);
    const uint32_t local_at = find_instruction(loaded, "local_of", F_LOCAL);
    const uint32_t global_at = find_instruction(loaded, "global_of", F_GLOBAL);
    const uint32_t call_at = find_instruction(loaded, "calls", F_CALL);
    const uint32_t switch_at = find_instruction(loaded, "pick", F_SWITCH);
    const uint32_t class_at = find_instruction(loaded, "classes", F_NEW_CLASS);
    const uint32_t branch_at = find_instruction(loaded, "numbers", F_SWITCH);
    const switch_operands_t sw = read_switch_operands(loaded->program + switch_at + 1);
    // The table's distance is counted from the byte after the opcode, hence the 1. A row begins
    // with an 8-byte key, so the 16-bit target of the first case is at first_row + 8, where one of
    // the cases below writes.
    const size_t first_row = m.code + switch_at + 1 + sw.table;

    struct damage_case {
        const char *what;
        std::function<void(std::string &)> damage;
        std::string logged; // what the load says after " loading binary top.c ... "
    };
    // Each row breaks one rule and expects the message of the check for it. Two block sizes show
    // the difference: 70000 is beyond 16 bits and refused as a size, while 65000 is allowed as a
    // size but longer than the file, so that one is "cut short". A count that is too large for the
    // block is reported at a later table, the first one found out of place.
    const damage_case cases[] = {
        {"the magic", [](std::string &b) { b[3] = 'X'; }, "out of date. (bad magic number)\n"},
        {"an include list past the end", [&](std::string &b) { put16(b, m.include_count, 0xFFFF); },
         "refused: cut short.\n"},
        {"an include list without its last zero",
         [&](std::string &b) { b[m.name_count - 1] = 'x'; }, "refused: bad include list.\n"},
        {"a block size below the header", [&](std::string &b) { put32(b, m.block_size, 16); },
         "refused: bad program block size.\n"},
        {"a block size beyond 16 bits", [&](std::string &b) { put32(b, m.block_size, 70000); },
         "refused: bad program block size.\n"},
        {"a negative block size", [&](std::string &b) { put32(b, m.block_size, -8); },
         "refused: bad program block size.\n"},
        {"a block size past the end of the file",
         [&](std::string &b) { put32(b, m.block_size, 65000); }, "refused: cut short.\n"},
        {"a header total size that differs",
         [&](std::string &b) {
             // Changes the size in the program's header but not the one in front of the block. The
             // two must agree.
             put32(b, field(offsetof(program_t, total_size)),
                   get32(b, field(offsetof(program_t, total_size))) + 8);
         },
         "refused: bad program block size.\n"},
        {"a code size beyond the block",
         [&](std::string &b) { put32(b, field(offsetof(program_t, program_size)), 60000); },
         "refused: table 1 out of place.\n"},
        {"more strings than the block holds",
         [&](std::string &b) { put32(b, field(offsetof(program_t, num_strings)), 5000); },
         "refused: table 8 out of place.\n"},
        {"more functions than the block holds",
         [&](std::string &b) {
             // One function more than there are makes the function table, number 1, longer than it
             // is, so the table after it, number 2, no longer lies where it should.
             put32(b, field(offsetof(program_t, num_functions_defined)),
                   int32_t(loaded->num_functions_defined + 1));
         },
         "refused: table 2 out of place.\n"},
        {"more inherits than allowed",
         [&](std::string &b) { put32(b, field(offsetof(program_t, num_inherited)), 300); },
         "refused: counts beyond their limits.\n"},
        {"a table moved",
         [&](std::string &b) {
             size_t at = field(offsetof(program_t, function_table));
             put32(b, at, get32(b, at) + 8);
         },
         "refused: table 1 out of place.\n"},
        {"the code pointer made null",
         [&](std::string &b) { put32(b, field(offsetof(program_t, program)), 0); },
         "refused: table 0 out of place.\n"},
        {"a variable count that does not add up",
         [&](std::string &b) {
             // The total no longer equals what the inherits and the program's own variables add up
             // to. That looks the same as an inherit whose layout changed, hence "out of date" and
             // not "refused".
             put32(b, field(offsetof(program_t, num_variables_total)),
                   int32_t(loaded->num_variables_total + 1));
         },
         "out of date (inherited program changed).\n"},
        {"a heart_beat slot out of range",
         [&](std::string &b) { put32(b, field(offsetof(program_t, heart_beat)), 9999); },
         "refused: heart_beat slot out of range.\n"},
        {"a function starting outside the code",
         [&](std::string &b) {
             // The address is the code's size, the first offset that is no longer inside, so the
             // limit itself is tested.
             put32(b, text_entry + offsetof(function_t, address), int32_t(loaded->program_size));
         },
         "refused: function " + std::to_string(text_fn) + " starts outside the code.\n"},
        {"an alias to a slot out of range",
         [&](std::string &b) {
             // The flags are 16 bits for each runtime slot, with the inherited slots first.
             // Function text_fn is therefore at slot last_inherited + text_fn, two bytes for each
             // slot before it.
             put16(b, m.flags + 2 * (loaded->last_inherited + text_fn), FUNC_ALIAS | 0x7000);
         },
         "refused: bad alias in slot " + std::to_string(loaded->last_inherited + text_fn) + ".\n"},
        {"an inherited slot made an own one",
         [&](std::string &b) { put16(b, m.flags, 0); }, "refused: slot 0 misplaced.\n"},
        {"a string operand out of range",
         [&](std::string &b) { b[m.code + string_at + 1] = char(200); },
         "refused: string 200 out of range at " + std::to_string(string_at) + ".\n"},
        {"an unknown opcode", [&](std::string &b) { b[m.code + string_at] = 0; },
         "refused: bad opcode 0 at " + std::to_string(string_at) + ".\n"},
        {"a pop with nothing on the stack",
         [&](std::string &b) { b[m.code + string_at] = b[m.code + string_at + 1] = char(F_POP); },
         "refused: stack below the frame at " + std::to_string(string_at) + ".\n"},
        {"a local out of range", [&](std::string &b) { b[m.code + local_at + 1] = char(9); },
         "refused: local 9 out of range at " + std::to_string(local_at) + ".\n"},
        {"a variable out of range", [&](std::string &b) { b[m.code + global_at + 1] = char(99); },
         "refused: variable 99 out of range at " + std::to_string(global_at) + ".\n"},
        {"a call out of range", [&](std::string &b) { put16(b, m.code + call_at + 1, 0x7FFF); },
         "refused: function out of range at " + std::to_string(call_at) + ".\n"},
        {"a class out of range", [&](std::string &b) { b[m.code + class_at + 1] = char(7); },
         "refused: class out of range at " + std::to_string(class_at) + ".\n"},
        {"a switch table past the code",
         [&](std::string &b) { put16(b, m.code + switch_at + 4, 0xFFF0); },
         "refused: switch table out of the code at " + std::to_string(switch_at) + ".\n"},
        {"a switch case into its own operands",
         [&](std::string &b) { put16(b, first_row + 8, 3); },
         "refused: bad switch case at " + std::to_string(switch_at) + ".\n"},
        {"a switch default past the code",
         [&](std::string &b) { put16(b, m.code + branch_at + 6, 0xFFF0); },
         "refused: branch out of the code at " +
             std::to_string(branch_at + 1 + 0xFFF0) + ".\n"},
        {"a string switch key out of range",
         [&](std::string &b) { write_u64(reinterpret_cast<unsigned char *>(&b[first_row]), 5000); },
         "refused: switch key out of range.\n"},
        {"a string switch missing from the list", [&](std::string &b) { put16(b, m.patches + 2, 1); },
         "refused: string switch not listed.\n"},
        {"a line-number block whose size word is wrong",
         [&](std::string &b) { put16(b, m.line_block + 2, 4); }, "refused: bad line numbers.\n"},
        {"a line-number block whose records start past it",
         [&](std::string &b) { put16(b, m.line_block + 4, 0x7FFE); }, "refused: bad line numbers.\n"},
        {"a byte after the end", [](std::string &b) { b += '\0'; }, "refused: bytes after its end.\n"},
    };
    std::string sane = results_;
    for (const damage_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the good file each time, so that damage does not add up from row to row.
        std::string bytes = good_;
        c.damage(bytes);
        // The write dates the file now, so it passes as current and the load goes on to the checks
        // of its content.
        put_bytes("binaries/top.b", bytes);
        EXPECT_EQ(load_binary("top.c", &log), nullptr);
        EXPECT_EQ(log, std::string(" loading binary top.c ... ") + c.logged);
    }

    // Without -c the refusal is still logged; the loader compiles the source
    // and saves a good file again.
    comp_flag = 0;
    std::string bytes = good_;
    bytes[m.code + string_at] = 0;
    put_bytes("binaries/top.b", bytes);
    object_t *top = load_object("top", &log);
    ASSERT_NE(top, nullptr) << log;
    // Again the whole log: with comp_flag off a compile prints nothing, so the refusal is the only
    // line. It names the file by its full mudlib path, since there is no "loading binary" line to
    // say which one it was.
    EXPECT_EQ(log, "Refused the saved program /binaries/top.b: bad opcode 0 at " +
                       std::to_string(string_at) + ".\n");
    EXPECT_EQ(results(top), sane);
    EXPECT_EQ(file_bytes("binaries/top.b").size(), good_.size());
}

// Tries each length from an empty file to one byte short of the whole. ASSERT stops at the first
// cut that gives a different answer, instead of repeating the failure for the rest.
TEST_F(SavedTop, AFileCutShortAnywhereIsRefused) {
    for (size_t n = 0; n < good_.size(); n++) {
        put_bytes("binaries/top.b", good_.substr(0, n));
        std::string log;
        ASSERT_EQ(load_binary("top.c", &log), nullptr) << "cut at " << n;
        ASSERT_EQ(log, " loading binary top.c ... refused: cut short.\n") << "cut at " << n;
    }
}

// ==== The save binaries directory is the driver's ====

class BinariesDirectory : public BinariesTest {
  protected:
    void SetUp() override {
        BinariesTest::SetUp();
        source("writer.c", "int f() { return 1; }\n");
        writer_ = load_object("writer");
        ASSERT_NE(writer_, nullptr);
    }
    bool may_write(const char *path) {
        bool ok = false;
        // The expected empty error shows that a refusal is an answer and not an error raised in
        // the calling script.
        std::string err = driver_test::error_in(
            [&] { ok = check_valid_path(path, writer_, "write_file", 1) != nullptr; });
        EXPECT_EQ(err, "");
        return ok;
    }
    bool may_read(const char *path) {
        return check_valid_path(path, writer_, "read_file", 0) != nullptr;
    }
    object_t *writer_ = nullptr;
};

TEST_F(BinariesDirectory, ScriptsCannotWriteThere) {
    fs::create_directory("binaries/std");
    fs::create_directory("elsewhere");
    fs::create_symlink("binaries/std", "into_binaries");
    // The same place under different spellings: without a leading slash, with doubled ones,
    // through a link, and below directories that do not exist yet. "/" is included because it
    // holds the directory.
    for (const char *path : {"/binaries", "binaries/", "/binaries/top.b", "//binaries//std/x.b",
                             "/binaries/new/dir/x.b", "/into_binaries/room.b", "/"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(may_write(path));
    }
    // Only writing is refused. The last path below begins with the same letters but is another
    // directory, so whole path components must be compared, not a prefix of the text.
    EXPECT_TRUE(may_read("/binaries/top.b"));
    EXPECT_TRUE(may_write("/elsewhere/top.b"));
    EXPECT_TRUE(may_write("/binaries2/x"));

    // A directory that would hold the whole mudlib cannot be kept from
    // scripts: saved programs are off instead.
    driver_test::set_config_str(CFG_SAVE_BINARIES_DIRECTORY, "/");
    // An empty place means that there is no directory to keep. Its former path becomes an ordinary
    // one that scripts may write, and a program that asks to be saved is loaded but no file is
    // written.
    EXPECT_EQ(binaries_place(), "");
    EXPECT_TRUE(may_write("/binaries/top.b"));
    source("off.c", "#pragma save_binary\nint f() { return 1; }\n");
    ASSERT_NE(load_object("off"), nullptr);
    EXPECT_FALSE(fs::exists("off.b"));
}

// A directory configured below another: the ones above it cannot be made
// or replaced by scripts either, or a rename could put a made-up tree there.
TEST_F(BinariesDirectory, NorAboveIt) {
    driver_test::set_config_str(CFG_SAVE_BINARIES_DIRECTORY, "/secure/bin");
    // "/secure" is refused because it holds the directory, while "/secure/other", beside it, stays
    // writable. "/securely" only shares its first letters.
    EXPECT_FALSE(may_write("/secure"));
    EXPECT_FALSE(may_write("/secure/bin"));
    EXPECT_FALSE(may_write("/secure/bin/x.b"));
    EXPECT_TRUE(may_write("/secure/other"));
    EXPECT_TRUE(may_write("/securely"));
}

// ==== Every program of the test worlds survives the round trip ====

// A mudlib file compiled with every inherit it needs compiled first and
// entered as an object of that name.
class CorpusTest : public BinariesTest {
  protected:
    // compile_file stops at an inherit that is not loaded and leaves its name in inherit_file.
    // This compiles that file the same way, enters it as an object and tries again from the start.
    // Null means that the file could not be compiled; the caller owns a program that is returned.
    program_t *compile_tree(const std::string &file, int depth = 0) {
        for (int attempt = 0; attempt < 20; attempt++) {
            // Opened anew for each attempt, because the attempt before has read from the
            // descriptor.
            int fd = open(file.c_str(), O_RDONLY);
            if (fd < 0) return nullptr;
            std::string name = file;
            testing::internal::CaptureStderr();
            program_t *prog = compile_file(fd, name.data());
            testing::internal::GetCapturedStderr();
            close(fd);
            if (prog) return prog;
            // No name means that the compile failed for a reason of its own, and trying again
            // would not help. The depth limit ends files that inherit each other, which would
            // otherwise recurse without end.
            if (!inherit_file || depth > 8) break;
            char inh[OBJECT_NAME_BUFFER_SIZE];
            bool fits = strip_name(inherit_file, inh, sizeof inh);
            // Released before the recursion, since the nested compile uses the same global for its
            // own request; the name lives on in inh.
            free_string(inherit_file);
            inherit_file = nullptr;
            if (!fits) break;
            program_t *base = compile_tree(std::string(inh) + ".c", depth + 1);
            if (!base) break;
            // Builds by hand what a load would leave: an object with room for the program's
            // variables, its name and program, entered in the hash so that the next attempt finds
            // it, and in the list of objects. loaded_ has it destructed with the test.
            object_t *ob = get_empty_object(static_cast<int>(base->num_variables_total));
            ob->name = make_object_name(inh);
            ob->prog = base;
            enter_object_hash(ob);
            ob->next_all = obj_list;
            obj_list = ob;
            loaded_.push_back(ob);
        }
        // Some ways out of the loop leave a request pending, for example when the depth limit is
        // reached. It is dropped here so that the next compile does not take it for its own.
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
        // A directory is walked in no fixed order. Sorting makes the files compile in the same
        // order in each run, and the order decides which ones are first met as inherits.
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
    // Copied and written files are dated now, so all of them are put back in time once the mudlib
    // is complete. Otherwise they could count as newer than the binaries made from them.
    for (const auto &e : fs::recursive_directory_iterator("."))
        if (e.is_regular_file()) set_mtime(e.path().string(), LONG_AGO);
    driver_test::set_config_str(CFG_GLOBAL_INCLUDE_FILE, "\"/save_all.h\"");
    comp_flag = 0;

    // The script world's files call its simul_efuns.
    program_t *simul = compile_tree("secure/simul_efun.c");
    ASSERT_NE(simul, nullptr);
    // The simul_efun object is entered by hand like the inherits above, and set before the other
    // files are compiled, because calls to its functions are resolved by the compiler.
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
        // Such a file has already been compiled and saved. Its program belongs to the object, so
        // only the programs compiled in the other branch go to programs_; adding this one would
        // release it twice.
        if (object_t *inherited = find_object2(file.c_str())) {
            prog = inherited->prog; // compiled as an inherit of an earlier file
        } else {
            prog = compile_tree(file);
            if (!prog) continue; // a file broken on purpose, or one that needs more of its world
            programs_.push_back(prog);
        }
        program_check_t check;
        // The checks must accept whatever the compiler itself makes; a program that failed here
        // would be saved and then refused at its next load.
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
            // Compares pointers, not text. Shared strings have one copy for equal text and both
            // programs are alive, so a name read back must have the very same address. The strings
            // below are compared the same way.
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
    // Takes the simul_efuns away again in the reverse order of setting them: the functions, the
    // global, then the reference that set_simul_efun took. The object itself is in loaded_ and
    // goes in TearDown.
    remove_simuls();
    simul_efun_ob = nullptr;
    simul_ob->ref--;
    driver_test::set_config_str(CFG_GLOBAL_INCLUDE_FILE, nullptr);
    // Files that do not compile are skipped without a failure, so a fault that stopped them all
    // would otherwise pass unseen. This asks that more than 100 programs really were compared.
    EXPECT_GT(compared, 100);
}

} // namespace
