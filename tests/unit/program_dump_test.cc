// The program dump and the disassembler: the whole dump of a small compiled
// program, a program with every family of instructions, the text of each
// instruction's operands, switch tables, and code that is cut short or
// damaged (which must never be read beyond its end).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/scope_guard.h"
#include "driver/swap.h"
#include "driver/swap_file.h"
#include "compiler/disassemble.h"
#include "compiler/efun_table.h"
#include "compiler/program_dump.h"
#include "interpreter/bytecode.h"
#include "interpreter/upcalls.h"
#include "tests/unit/test_asm.h"
#include "tests/unit/vyn_run.h"

namespace {

// What f writes to a FILE, as text.
template <class F> std::string written(F &&f) {
    // open_memstream sets the pointer and the length when the stream is flushed or closed, so both
    // are read only after fclose. The buffer then belongs to the caller, who copies it and frees
    // it.
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    f(out);
    fclose(out);
    // The length is passed on, so a zero byte in the output would stay in the string and show up
    // in a comparison instead of cutting the text short.
    std::string s(buf, len);
    free(buf);
    return s;
}

// Splits at newlines and drops them. A final newline adds no empty line at the end, while blank
// lines inside the text are kept: "a\n\nb\n" gives three lines, and an empty text gives none.
std::vector<std::string> lines_of(const std::string &s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

// Compares two texts line by line, so that a difference names its line.
void expect_same_lines(const std::string &got, const std::string &want) {
    std::vector<std::string> g = lines_of(got), w = lines_of(want);
    // Runs to the longer of the two texts, so surplus or absent lines at the end are reported as
    // well, with "<missing>" on the side that has run out.
    for (size_t i = 0; i < std::max(g.size(), w.size()); i++) {
        EXPECT_EQ(i < g.size() ? g[i] : "<missing>", i < w.size() ? w[i] : "<missing>")
            << "line " << i + 1;
    }
    // Splitting hides whether the last line ends in a newline. This comparison of the whole texts
    // catches that difference, which the loop above cannot see.
    EXPECT_EQ(got, want);
}

// Takes compiling and loading from VynRunTest and adds the dump as a string, so that the tests can
// compare it or search in it.
class ProgramDump : public VynRunTest {
  protected:
    // Flags of 0 leave just the tables; the DUMP_ bits add the disassembly and the line numbers
    // behind them.
    static std::string dump(program_t *p, int flags) {
        return written([&](FILE *f) { write_program_dump(f, p, flags); });
    }
};

// ==== A small program, line by line ====

// One own function besides the initialiser and an inherited one, so that
// the order of the function table (by the names' addresses) is fixed.
const char *small_base = "int add(int a, int b) { return a + b; }\n";
const char *small_source = R"(inherit "base";
int count;
string *names = ({ "one\ntwo" });
varargs int f(int n, string s) {
    if (n > 2) return add(n, count) + base::add(1, 2);
    switch (n) {
    case 0: return sizeof(explode(s, " "));
    case 1: return sizeof(allocate(n, 0));
    case 5..7: return 7;
    }
    return 0;
}
)";

// Offsets at the start of a row are hexadecimal, but the bytes are decimal. The first four, 02 02
// 192 66, are a push of two items: 192 is 0xC0, local 0, and 66 is 0x42, number 2. Next comes 28
// 21 00, a branch with its distance low byte first. The distance counts from the operand at 5, so
// the target is 5 + 21 = 26, shown as 001a in the disassembly.
const char *small_tables = "NAME: /test.c\n"
                           "INHERITS:\n"
                           "\tname                    fio    vio\n"
                           "\t----------------        ---    ---\n"
                           "\tbase.c                    0      0\n"
                           "PROGRAM:\n"
                           "\t0000: 02 02 192 66 28 21 00 02 02 192 128 45 00 00 02 02 \n"
                           "\t0010: 02 65 66 46 00 00 00 02 100 47 64 00 44 242 29 00 \n"
                           "\t0020: 53 00 26 00 02 02 193 03 05 25 125 47 02 02 192 64 \n"
                           "\t0030: 05 05 125 47 11 07 47 22 26 00 00 00 00 00 07 00 \n"
                           "\t0040: 01 00 00 00 15 00 05 00 00 00 01 00 07 00 00 00 \n"
                           "\t0050: 23 00 48 14 02 17 01 00 69 01 98 48 \n"
                           "FUNCTIONS:\n"
                           "      name                  offset  flags  fio  # locals  # args\n"
                           "      --------------------- ------ ------- ---  --------  ------\n"
                           "   0: add                       0  i-s----     0\n"
                           "   1: f                         0  --s---v            0       2\n"
                           "   2: #global_init#             1  --s----            0       0\n"
                           "VARIABLES:\n"
                           "   0: count       \n"
                           "   1: names       \n"
                           "STRINGS:\n"
                           "   0: test.c\n"
                           "   1: plain_messages.h\n"
                           "   2: one\\ntwo\n"
                           "   3:  \n";

// The call of explode (always two arguments) shows only its name, that of
// allocate (one or two) the count as well.
const char *small_disassembly =
    "\n;;;  *** Disassembly ***\n"
    "\n;; Function f\n"
    "0000: push local 0, number 2\n"
    "0004: branch_le 0015 (001a)\n"
    "0007: push local 0, global 0\n"
    "000b: call add              0\n"
    "000f: push number 1, number 2\n"
    "0013: call_inherited                         base.c::add              0\n"
    "0018: + \n"
    "0019: return \n"
    "001a: local LV0\n"
    "001c: switch\n"
    "      type: f2 table: 003a-0052 deflt: 0037\n"
    "0024: push local 1, string 3\n"
    "0028: efun2 explode\n"
    "002a: sizeof \n"
    "002b: return \n"
    "002c: push local 0, number 0\n"
    "0030: efun2 allocate 2\n"
    "0032: sizeof \n"
    "0033: return \n"
    "0034: byte 7\n"
    "0036: return \n"
    "0037: branch 001a (0052)\n"
    "      switch table (for 001c)\n"
    "\t0   \t0024\n"
    "\t1   \t002c\n"
    "\t5   \t<range start>\n"
    "\t7   \t0034\n"
    "0052: return_zero \n"
    "\n;; Function #global_init#\n"
    "0053: short_string \"one\\ntwo\"\n"
    "0055: aggregate 1\n"
    "0058: global_lvalue names\n"
    "005a: (void)assign \n"
    "005b: return_zero \n";

// Two lines of the global include come first; the initialiser's code comes
// last but belongs to line 3 of the file.
const char *small_lines = "\n;;;  *** Line Number Info ***\n"
                          "\n"
                          "absolute line -> (file, line) table:\n"
                          "2 lines from 2 [plain_messages.h]\n"
                          "13 lines from 1 [test.c]\n"
                          "\n"
                          "address -> absolute line table:\n"
                          "   0-  19: 7\n"
                          "  1a-  23: 8\n"
                          "  24-  2b: 9\n"
                          "  2c-  33: 10\n"
                          "  34-  51: 11\n"
                          "  52-  52: 13\n"
                          "  53-  5a: 5\n"
                          "  5b-  5b: 15\n";

// Holds the compile step that both tests of the small program share, so they judge the same
// program against the same expected texts.
class SmallProgram : public ProgramDump {
  protected:
    // The base has to be loaded first, since the source inherits it and calls its add. A failed
    // load gives nullptr, which the callers stop on before they dump anything.
    program_t *compile_small() {
        if (!load("base", small_base)) return nullptr;
        return compile_ok(small_source);
    }
};

TEST_F(SmallProgram, WholeDumpLineByLine) {
    program_t *p = compile_small();
    ASSERT_NE(p, nullptr);
    // The three expected parts are joined in the order in which the dump writes them: tables,
    // disassembly, line numbers. The comparison by lines keeps a failure readable in a text of
    // this length.
    expect_same_lines(dump(p, DUMP_DISASSEMBLY | DUMP_LINE_NUMBERS),
                      std::string(small_tables) + small_disassembly + small_lines);
}

// Each flag adds its own section after the tables, and nothing else.
TEST_F(SmallProgram, FlagsChooseTheSections) {
    program_t *p = compile_small();
    ASSERT_NE(p, nullptr);
    // These are comparisons of the whole text, so a section that appears without its flag fails
    // just as a missing one does.
    EXPECT_EQ(dump(p, 0), small_tables);
    EXPECT_EQ(dump(p, DUMP_DISASSEMBLY), std::string(small_tables) + small_disassembly);
    EXPECT_EQ(dump(p, DUMP_LINE_NUMBERS), std::string(small_tables) + small_lines);
}

// The flag letters of each kind of function, found by name since the own
// functions come in the order of their names' addresses. A function that
// is only declared, or only called, has no code and so no header.
TEST_F(ProgramDump, FunctionRowsAndHeaders) {
    // The base supplies one function that stays inherited and one that the program below
    // overrides, so the table shows both fates of an inherited function.
    ASSERT_NE(load("base", "int one() { return 1; }\nint two() { return 2; }\n"), nullptr);
    // Each function here stands for one row below: no declared type, called but nowhere defined,
    // prototype only, override, optional arguments, and a rest argument. The two locals of spread
    // are there to give its row a local count other than 0.
    program_t *p = compile_ok("#pragma no_strict_types\n"
                              "untyped() { return called_only(1); }\n"
                              "inherit \"base\";\n"
                              "int proto(int x);\n"
                              "int two() { return 22; }\n"
                              "varargs int va(int a, int b) { return a; }\n"
                              "int spread(int a, mixed *rest...) { int x, y; return a; }\n");
    ASSERT_NE(p, nullptr);
    std::string d = dump(p, DUMP_DISASSEMBLY);
    // Each row is a regular expression for a whole line. [01] is a character class that takes
    // either slot, because the order of the two inherited functions is not fixed; \d+ stands for
    // slots and offsets that may vary for the same reason. Names and flag letters are exact.
    const char *rows[] = {
        // inherited: slot, name, inherit, flags, index in the inherit (the
        // base's own functions too come in the order of their names' addresses)
        R"(   [01]: one                       0  i-s----     [01])",
        // the inherited two is overridden: an alias of the own two
        R"(   [01]: two                   +\d+  --s-a--            0       0)",
        R"( +\d+: two                   +\d+  --s----            0       0)",
        R"( +\d+: untyped               +\d+  -------            0       0)",
        R"( +\d+: called_only           +\d+  -u-----            0       0)",
        R"( +\d+: proto                 +\d+  --sp---            0       1)",
        R"( +\d+: va                    +\d+  --s---v            0       2)",
        R"( +\d+: spread                +\d+  --s--Vv            2       2)",
    };
    std::vector<std::string> lines = lines_of(d);
    for (const char *row : rows) {
        std::regex re(row);
        // Counting the matches instead of stopping at the first one also catches a function that
        // is listed twice. The two rows for two differ in their flags, so each expression still
        // finds a single line.
        int found = 0;
        for (const std::string &l : lines)
            found += std::regex_match(l, re);
        EXPECT_EQ(found, 1) << row << "\n" << d;
    }
    // The newline after the name keeps a longer name that starts the same way from being taken for
    // this one.
    for (const char *name : {"untyped", "two", "va", "spread"})
        EXPECT_NE(d.find(std::string("\n;; Function ") + name + "\n"), std::string::npos) << name;
    // The inherited one belongs here too: its code lies in the base's program, so this program has
    // no block of it to print.
    for (const char *name : {"called_only", "proto", "one"})
        EXPECT_EQ(d.find(std::string("\n;; Function ") + name + "\n"), std::string::npos) << name;
}

// ==== The efun ====

// dump_prog through the efun's own entry, with the arguments on the stack
// and ob as the current object; "" or the error's text.
std::string call_dump_prog(object_t *ob, int flags, const char *file) {
    // current_object is global to the driver, so the guard puts it back when this function is
    // left, also by an exception; the next test would otherwise run with this object as the
    // current one.
    object_t *saved = current_object;
    current_object = ob;
    scope_guard restore([saved] { current_object = saved; });
    testing::internal::CaptureStderr(); // the report of an error nobody catches
    // The efun takes its arguments from the value stack, so they are pushed in the order object,
    // flags, file name. st_num_arg has to agree with the three pushes, because the efun is entered
    // directly and no call instruction sets the count.
    std::string err = driver_test::error_in([&] {
        push_object(ob);
        push_number(flags);
        push_constant_string(file);
        st_num_arg = 3;
        f_dump_prog();
    });
    // Ends the capture begun above and drops the text. Without it stderr would stay redirected,
    // and a second capture could not start.
    testing::internal::GetCapturedStderr();
    return err;
}

// Reads the whole file at once. A file that cannot be opened gives an empty string, so a caller's
// search in the text fails instead of the read.
std::string file_text(const char *path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Adds the cleanup that swapping needs, for tests that send an object's program out to the swap
// file.
class DumpEfun : public ProgramDump {
  protected:
    void TearDown() override {
        // Back in memory before the records go, and the file after them.
        for (object_t *ob : objects_) {
            // The order matters: the program is read back while the swap file still exists, then
            // the object's place in the file is given up. The base's TearDown can then release
            // objects that are whole.
            if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
            remove_swap_file(ob);
        }
        ProgramDump::TearDown();
        unlink_swap_file();
        // The swap time is a global setting, so a value left behind would change how later tests
        // in the same process treat line numbers.
        time_to_swap = 0;
    }
};

// An object whose program (and the program's line numbers) are in the swap
// file is dumped whole: both come back first.
TEST_F(DumpEfun, ASwappedOutObjectIsDumpedWhole) {
    // Must be set before the compile, since that is when the line numbers are sent out; the check
    // for a null file_info below confirms that it took effect.
    time_to_swap = 60; // line numbers go out after the compile
    program_t *p = compile_ok("int f() { return 1; }\n", "out.c");
    ASSERT_NE(p, nullptr);
    object_t *ob = make_object(p, "out");
    // The object becomes the program's only user, as after a load.
    programs_.erase(std::find(programs_.begin(), programs_.end(), p));
    // Gives up the reference that the fixture held, after the program has been taken off the
    // fixture's list so that TearDown does not release it a second time. The object's own
    // reference keeps p valid for the next check.
    free_prog(p, 1);
    EXPECT_EQ(p->file_info, nullptr);
    // These two are assertions because the rest proves nothing unless the program has really left
    // memory: a dump of an object still in memory would pass without any reading back.
    ASSERT_EQ(swap(ob), 1);
    ASSERT_EQ(ob->prog, nullptr);

    EXPECT_EQ(call_dump_prog(ob, DUMP_DISASSEMBLY | DUMP_LINE_NUMBERS, "dump.txt"), "");
    // The object stays in memory after the dump; the program is not sent out again when the efun
    // returns.
    EXPECT_FALSE(ob->flags & O_SWAPPED);
    std::string d = file_text("dump.txt");
    // Twelve characters are exactly "NAME: /out.c", the start of the first line, so the name has
    // to open the file and not just occur in it.
    EXPECT_EQ(d.substr(0, 12), "NAME: /out.c") << d;
    EXPECT_NE(d.find("\n;; Function f\n0000: const1 \n0001: return \n"), std::string::npos) << d;
    EXPECT_NE(d.find("\naddress -> absolute line table:\n   0-   1: 3\n"), std::string::npos) << d;
    EXPECT_EQ(d.find("Failed to load line numbers"), std::string::npos) << d;
}

TEST_F(DumpEfun, AnObjectWithoutAProgram) {
    program_t *p = compile_ok("int f() { return 1; }\n");
    ASSERT_NE(p, nullptr);
    object_t *ob = make_object(p);
    // The pointer is taken away only for the call and put back right after it, so that TearDown
    // finds the object and its program as they were made.
    ob->prog = nullptr;
    EXPECT_EQ(call_dump_prog(ob, 0, "dump.txt"), "*No program for object.\n");
    ob->prog = p;
    // The error has to come before the output file is opened, or an empty dump.txt would be left
    // behind.
    EXPECT_FALSE(std::filesystem::exists("dump.txt"));
}

// ==== Every family of instructions, compiled ====

std::string every_family_source() {
    // With 260 different strings the indexes pass 255, the most that the one-byte operand of
    // short_string can hold. The later strings therefore need the two-byte form, string, and the
    // test below looks for both.
    std::string many = "({ ";
    for (int i = 0; i < 260; i++)
        many += "\"s" + std::to_string(i) + "\", ";
    many += "})";
    // No statement here is idle: the test below looks for the instructions these lines compile to,
    // so dropping or simplifying one can lose a name. The list of numbers picks operand sizes:
    // 40000 exceeds a signed 16-bit value, -300 needs a short, -5 and 200 fit a byte, 63 is the
    // largest value six bits hold, and 0 and 1 have their own opcodes. The code is only compiled
    // and disassembled, so endless loops and odd arguments do no harm.
    return R"(inherit "base";
class pair { int a; string b; }
int g1, *arr;
mapping m;
float fl = 1.5;
int add(int a, int b) { return a + b; }
varargs int va(int a, int *rest...) { return a; }
int take(int ref x) { x++; return x; }
void loops(int n, mixed *a, mapping mp, string s) {
    int i, j, k;
    for (i = 0; i < n; i++) g1++;
    for (i = 0; i < 10; i++) g1--;
    while (n--) j += 2;
    do { j -= 1; } while (j > 0);
    while (j < k + 1) j++;
    while (!j) j = 1;
    while (1) { if (j) break; }
    foreach (mixed v in a) g1 += sizeof(a);
    foreach (mixed key, mixed val in mp) g1 += 1;
    foreach (g1 in arr) j++;
    foreach (int ref r in arr) r = 0;
    foreach (string ky, int ref vl in mp) vl = 1;
    foreach (int c in s) { if (c == 3) break; k += c; }
}
int conditions(int a, int b) {
    if (a == b) a = 1;
    if (a != b) a = 2;
    if (a < b) a = 3;
    if (a > b) a = 4;
    if (!(a == b)) a = 5;
    if (!(a <= b)) a = 6;
    if (!(a >= b)) a = 7;
    if (a || b) a = 8;
    if (!a) a = 9;
    return a;
}
mixed ops(int a, int b, float f, mixed *v, string s, int n) {
    mixed x;
    class pair p = new(class pair, a: 1, b: "x");
    class pair q = new(class pair);
    x = ({ a + b, a - b, a * b, a / b, a % b, a & b, a | b, a ^ b, a << b, a >> b,
           !a, -a, ~a, a == b, a != b, a < b, a <= b, a > b, a >= b, a && b, a || b });
    a += b; a -= b; a *= b; a /= b; a %= b; a &= b; a |= b; a ^= b; a <<= b; a >>= b;
    x = a++; x = a--; x = ++a; x = --a; x = (a = b); x = (a += b);
    x = v[0]; v[1] = 2; x = v[<1]; v[<1] = 3;
    x = v[n..n + 1]; x = v[<n..<b]; x = v[<n..1]; x = v[n..<n]; x = v[n..]; x = v[<n..];
    v[0..1] = ({}); v[<2..<1] = ({}); v[<2..1] = ({}); v[0..<1] = ({});
    x = ([ "k": a, 2: b ]);
    x = ({ 40000, -300, -5, 200, 63, 0, 1 });
    x = f * 2.5;
    x = p->a; p->b = "y"; q->a = p->a;
    x = take(ref a);
    x = a ? b : 3;
    x = catch(error("e"));
    x = time_expression { a = 1; };
    sscanf(s, "%d %s", a, s);
    x = sprintf("%d %d %d %d", 1, 2, 3, 4);
    x = allocate(3);
    x = this_object();
    x = replace_string(s, "a", "b");
    x = va(1, v...);
    x = va(1, v..., 2);
    x = based();
    x = base::based();
    x = implode(v, ",");
    x = )" +
           many + R"(;
    return x;
}
mixed pointers(int n) {
    function f1 = (: add :), f2 = (: sizeof :), f3 = (: $1 + $(n) :);
    function f4 = function(int z) { return z * 2; };
    function f5 = (: add, 1 :);
    return ({ f1, f2, f3, f4, f5, evaluate(f1, 1, 2) });
}
int sw(mixed x) {
    switch (x) { case 0: return 0; case 1: return 1; case 2: return 2; case 3: return 3; }
    switch (x) { case 5..10: return 1; case 100: return 2; case -3: return 3; default: return 4; }
    switch (x) { case "a": return 1; case "b": return 2; case 0: return 3; }
    switch (x) { case 1: switch (x + 1) { case 2: return 9; } }
    return 0;
}
)";
}

// The name on an instruction line ("0012: name operands").
std::string instruction_name_of(const std::string &line) {
    // The name starts at column 6, after four digits, a colon and a space, and ends at the next
    // space, or at the end of the line if there is none. "0012: const0 " gives "const0". The line
    // must have the instruction form, since substr throws when 6 is past its end.
    size_t sp = line.find(' ', 6);
    return line.substr(6, sp == std::string::npos ? std::string::npos : sp - 6);
}

TEST_F(ProgramDump, EveryInstructionFamilyDisassembles) {
    // The source inherits this base and calls based both plainly and as base::based, so the
    // compile below depends on it.
    ASSERT_NE(load("base", "int based() { return 1; }\n"), nullptr);
    program_t *p = compile_ok(every_family_source());
    ASSERT_NE(p, nullptr);
    // Calls the disassembler directly over the whole code, without the tables that the dump puts
    // in front, so each line read below comes from the code.
    std::string d = written([&](FILE *f) { disassemble(f, p->program, 0, p->program_size, p); });

    const std::regex instruction_line("^[0-9a-f]{4}: .*");
    // An efun without a name is shown as its number. Two digits or more are required so that the
    // real prefix names efun0 to efun3 do not match.
    const std::regex unnamed("^[0-9a-f]{4}: efun[0-9]{2,}.*");
    std::set<std::string> names;
    // Starts below 0 so that the first instruction, at offset 0, also passes the test for
    // ascending offsets.
    long last = -1;
    for (const std::string &l : lines_of(d)) {
        // These words are searched for anywhere in a line, string operands included, so the
        // compiled source must not contain them in its own strings.
        for (const char *bad : {"truncated", "malformed", "undefined instruction", "zero opcode",
                                "out of range", "<invalid", "unknown", "<unknown"})
            EXPECT_EQ(l.find(bad), std::string::npos) << l;
        EXPECT_FALSE(std::regex_match(l, unnamed)) << l;
        // Table rows, the type line of a switch, "Code:" and function headers have no offset and
        // take no part in the order or in the set of names.
        if (!std::regex_match(l, instruction_line)) continue;
        long at = std::stol(l.substr(0, 4), nullptr, 16);
        // Strictly greater, so an instruction printed twice fails, as does a table or an inline
        // body that sends the reader back.
        EXPECT_GT(at, last) << "offsets ascend: " << l;
        last = at;
        names.insert(instruction_name_of(l));
    }
    // The last instruction is the initialiser's closing return.
    EXPECT_EQ(last, long(p->program_size) - 1);

    // Names are compared whole, as cut from the lines, so "+" is not satisfied by "+=" nor "efun1"
    // by "efun". The set holds a name once however often it occurs, hence the count of 1.
    for (const char *want : {"push",
                             "efun0",
                             "efun1",
                             "efun2",
                             "efun3",
                             "efunv",
                             "short_int",
                             "number",
                             "real",
                             "byte",
                             "-byte",
                             "string",
                             "short_string",
                             "const0",
                             "const1",
                             "aggregate",
                             "aggregate_assoc",
                             "break_point",
                             "branch_when_zero",
                             "branch_when_non_zero",
                             "branch",
                             "bbranch_when_zero",
                             "bbranch_when_non_zero",
                             "bbranch",
                             "branch_ne",
                             "branch_ge",
                             "branch_le",
                             "branch_eq",
                             "bbranch_lt",
                             "foreach",
                             "next_foreach",
                             "exit_foreach",
                             "loop_cond_local",
                             "loop_cond_number",
                             "loop_incr",
                             "while_dec",
                             "||",
                             "&&",
                             "catch",
                             "end_catch",
                             "time_expression",
                             "end_time_expression",
                             "switch",
                             "call",
                             "call_inherited",
                             "return",
                             "return_zero",
                             "==",
                             "!=",
                             "<=",
                             "<",
                             ">=",
                             ">",
                             "inc(x)",
                             "dec(x)",
                             "++x",
                             "x++",
                             "--x",
                             "x--",
                             "make_ref",
                             "kill_refs",
                             "local",
                             "local_lvalue",
                             "ref",
                             "ref_lvalue",
                             "global",
                             "global_lvalue",
                             "member",
                             "member_lvalue",
                             "index",
                             "index_lvalue",
                             "rindex",
                             "rindex_lvalue",
                             "nn_range",
                             "nn_range_lvalue",
                             "rn_range",
                             "rn_range_lvalue",
                             "rr_range",
                             "rr_range_lvalue",
                             "nr_range",
                             "nr_range_lvalue",
                             "ne_range",
                             "re_range",
                             "+=",
                             "-=",
                             "&=",
                             "|=",
                             "^=",
                             "<<=",
                             ">>=",
                             "*=",
                             "/=",
                             "%=",
                             "assign",
                             "(void)+=",
                             "(void)assign",
                             "(void)assign_local",
                             "+",
                             "subtract",
                             "*",
                             "/",
                             "%",
                             "&",
                             "|",
                             "^",
                             "<<",
                             ">>",
                             "!",
                             "-",
                             "~",
                             "(::)",
                             "sscanf",
                             "new_class",
                             "new_empty_class",
                             "expand_varargs",
                             "sizeof"})
        EXPECT_EQ(names.count(want), 1u) << "no " << want << " in\n" << d;

    // The inline forms and tables show as such.
    for (const char *text :
         {"(::) <local_fun> add", "(::) <efun> sizeof", "(::) <functional, 1 args>\nCode:\n",
          "(::) <anonymous function, 1 args, 0 locals, ends at ", "foreach (mapping) local ",
          "foreach (mapping) local 11, ref 12", "foreach (array) global 0", "foreach (array) ref ",
          "expand_varargs 1 from top of stack", "\tminval = 0\n", "\t<range start>\n", "\t\"a\"\t",
          "string \"s", "base.c::based"})
        EXPECT_NE(d.find(text), std::string::npos) << text;
}

// ==== Instruction texts, hand-assembled ====

using asm_test::Code;

// Gives each test a small program whose tables the operands can point into, or past. The bytes to
// read come from the test itself, never from the program, so each range has a known edge: two
// variables, one class, one inherit with a single function.
class Disassembler : public driver_test::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        // Programs to disassemble, never run: the parent's function has
        // no code at all.
        asm_test::ProgramBuilder pb("parent.c");
        // unchecked is needed because the function is declared as a definition and gets no code.
        pb.unchecked().declare("pf", 0, 0);
        parent_ = pb.build();
        asm_test::ProgramBuilder b("test.c");
        // The inherit becomes number 0, the one that the inherited-call cases use; they take
        // number 3 as the missing one.
        b.inherit(parent_);
        // Prototypes: their names serve the operands, and no function
        // header comes between the lines.
        b.declare("f", 1, 0, DECL_IMPLICIT_PUBLIC | FUNC_PROTOTYPE);
        // Two variables make 0 and 1 the valid indexes: the cases print global 1 as v1 and expect
        // 9 to be out of range.
        b.variables(2);
        // This string gets index 1, which the "long string index" case writes as a plain number,
        // so a string added before it would break that case. It has a newline and is too long to
        // be shown whole, which tests escaping and shortening together.
        text_ = b.string("hello\nworld, and a longer text than shown");
        key_ = b.string("k");
        pair_ = b.string("pair");
        b.classes({2});
        prog_ = b.build();
        // A class names itself by an index into the program's strings, so the name is filled in
        // once both the string and the class exist. It is what makes new_class 0 print as pair.
        prog_->classes[0].name = uint16_t(pair_);
        // The simul_efun table is global, and one test points it at an array on its own stack.
        // Saving it here lets TearDown remove that pointer even after a failed test.
        saved_simuls_ = simuls;
        saved_num_simul_ = num_simul_efun;
    }
    void TearDown() override {
        simuls = saved_simuls_;
        num_simul_efun = saved_num_simul_;
        // The child goes before the parent, because its inherit still refers to the parent's
        // program.
        free_prog(prog_, 1);
        free_prog(parent_, 1);
    }

    // The disassembly of exactly these bytes, in a block of their size, so
    // that a read beyond them is caught by the sanitizer build.
    std::string dis(const std::vector<uint8_t> &bytes, uint32_t start = 0) {
        // The vector may own more memory than it has elements, and a short read past the end could
        // go unnoticed there. The new block has no such room.
        std::unique_ptr<unsigned char[]> code(new unsigned char[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), code.get());
        // The size given is that of the block and not of prog_, which serves only to look up
        // names, strings, classes and inherits.
        return written(
            [&](FILE *f) { disassemble(f, code.get(), start, uint32_t(bytes.size()), prog_); });
    }

    program_t *parent_ = nullptr, *prog_ = nullptr;
    int text_ = 0, key_ = 0, pair_ = 0;
    // The driver's own simul_efun table and, below, its length; the two are saved and put back
    // together, since the length is the bound for the table.
    function_lookup_info_t *saved_simuls_ = nullptr;
    int saved_num_simul_ = 0;
};

// One row for the operand test: the bytes of one or more instructions and the exact text they must
// give, the spaces at the ends of lines included.
struct instruction_case_t {
    const char *what;
    std::vector<uint8_t> code;
    const char *text;
};

// Copies the bytes out of the assembler object. In the tables that object is a temporary which is
// gone once the row is built, so a reference to its bytes would not last.
std::vector<uint8_t> bytes(const Code &c) {
    return c.bytes;
}

TEST_F(Disassembler, OperandTexts) {
    // Only the name is filled in, since the disassembler is to print the simul_efun and not to
    // call it.
    function_t simul{};
    char simul_name[] = "my_simul";
    simul.name = simul_name;
    function_lookup_info_t table[1] = {{&simul, 0}};
    simuls = table;
    // With a length of 1, index 0 is the only valid one; the cases use 3 and 7 to get the
    // <invalid> text.
    num_simul_efun = 1;

    // Distances count from the operand itself, not from the opcode. The forward branch has its
    // operand at 1, so 0x10 leads to 0011. The backward ones subtract: bbranch at 1 has its
    // operand at 2, and 2 - 2 = 0; loop_cond_number keeps its distance at 6, after the local and
    // four bytes of number, and 6 - 6 = 0. The anonymous function has a body of 2 bytes starting
    // at 6, so its last byte, the "ends at", is 0007.
    const instruction_case_t cases[] = {
        {"no operands", bytes(Code().op(F_POP)), "0000: pop \n"},
        {"multi-push", bytes(Code().op(F_PUSH).u8(4).u8(0x02).u8(0x45).u8(0x81).u8(0xC3)),
         "0000: push string 2, number 5, global 1, local 3\n"},
        {"efun without arguments", bytes(Code().op(F_EFUN0).u8(F__THIS_OBJECT - 222)),
         "0000: efun0 this_object\n"},
        {"efun with a fixed count", bytes(Code().op(F_EFUN2).u8(F_EXPLODE - 222)),
         "0000: efun2 explode\n"},
        {"efun with a varying count", bytes(Code().op(F_EFUN1).u8(F_ALLOCATE - 222)),
         "0000: efun1 allocate 1\n"},
        {"efun of three", bytes(Code().op(F_EFUN3).u8(F_REPLACE_STRING - 222)),
         "0000: efun3 replace_string 3\n"},
        {"efun with a count byte", bytes(Code().op(F_EFUNV).u8(5).u8(F_SPRINTF - 222)),
         "0000: efunv sprintf 5\n"},
        {"one-byte efun", bytes(Code().op(F_SIZEOF)), "0000: sizeof \n"},
        {"short int", bytes(Code().op(F_SHORT_INT).u16(uint16_t(-300))), "0000: short_int -300\n"},
        {"number", bytes(Code().op(F_NUMBER).i32(-40000)), "0000: number -40000\n"},
        {"real", bytes(Code().op(F_REAL).f32(2.5f)), "0000: real 2.500000\n"},
        {"byte", bytes(Code().op(F_BYTE).u8(200)), "0000: byte 200\n"},
        {"negative byte", bytes(Code().op(F_NBYTE).u8(5)), "0000: -byte -5\n"},
        {"long string index", bytes(Code().op(F_STRING).u16(1)),
         "0000: string \"hello\\nworld, and a longer tex\"\n"},
        {"string out of range", bytes(Code().op(F_SHORT_STRING).u8(9)),
         "0000: short_string <out of range 9>\n"},
        {"aggregate", bytes(Code().op(F_AGGREGATE).u16(300)), "0000: aggregate 300\n"},
        {"mapping aggregate", bytes(Code().op(F_AGGREGATE_ASSOC).u16(4)),
         "0000: aggregate_assoc 4\n"},
        {"forward branch", bytes(Code().op(F_BRANCH_WHEN_ZERO).u16(0x10)),
         "0000: branch_when_zero 0010 (0011)\n"},
        {"or", bytes(Code().op(F_LOR).u16(2)), "0000: || 0002 (0003)\n"},
        {"backward branch", bytes(Code().op(F_CONST0).op(F_BBRANCH).u16(2)),
         "0000: const0 \n0001: bbranch 0002 (0000)\n"},
        {"foreach over a mapping",
         bytes(Code()
                   .op(F_FOREACH)
                   .u8(FOREACH_MAPPING | FOREACH_LEFT_GLOBAL | FOREACH_REF)
                   .u8(1)
                   .u8(2)),
         "0000: foreach (mapping) global 1, ref 2\n"},
        {"foreach over an array into a global",
         bytes(Code().op(F_FOREACH).u8(FOREACH_RIGHT_GLOBAL | FOREACH_LEFT_GLOBAL).u8(3)),
         "0000: foreach (array) global 3\n"},
        {"loop test of two locals", bytes(Code().op(F_LOOP_COND_LOCAL).u8(1).u8(2).u16(3)),
         "0000: loop_cond_local LV1 < LV2 bbranch_when_non_zero 0003 (0000)\n"},
        {"loop test against a number", bytes(Code().op(F_LOOP_COND_NUMBER).u8(1).i32(10).u16(6)),
         "0000: loop_cond_number LV1 < 10 bbranch_when_non_zero 0006 (0000)\n"},
        {"loop increment", bytes(Code().op(F_LOOP_INCR).u8(4)), "0000: loop_incr LV4\n"},
        {"while decrement", bytes(Code().op(F_WHILE_DEC).u8(2).u16(2)),
         "0000: while_dec LV2--, branch 0002 (0000)\n"},
        {"catch", bytes(Code().op(F_CATCH).u16(5)), "0000: catch 0005\n"},
        {"call", bytes(Code().op(F_CALL).u16(1).u8(2)), "0000: call f                1\n"},
        {"call out of range", bytes(Code().op(F_CALL).u16(99).u8(0)),
         "0000: call <out of range 99>\n"},
        {"inherited call", bytes(Code().op(F_CALL_INHERITED).u8(0).u16(0).u8(0)),
         "0000: call_inherited                       parent.c::pf               0\n"},
        {"inherited call beyond the inherit's functions",
         bytes(Code().op(F_CALL_INHERITED).u8(0).u16(7).u8(0)),
         "0000: call_inherited <out of range in                       parent.c - 7>\n"},
        {"inherited call of a missing inherit",
         bytes(Code().op(F_CALL_INHERITED).u8(3).u16(0).u8(0)),
         "0000: call_inherited <out of range in                         test.c - 3>\n"},
        {"local slots", bytes(Code().op(F_TRANSFER_LOCAL).u8(3).op(F_REF_LVALUE).u8(4)),
         "0000: transfer_local LV3\n0002: ref_lvalue LV4\n"},
        {"reference counts", bytes(Code().op(F_MAKE_REF).u8(65).op(F_KILL_REFS).u8(2)),
         "0000: make_ref 65\n0002: kill_refs 2\n"},
        {"member", bytes(Code().op(F_MEMBER_LVALUE).u8(1)), "0000: member_lvalue 1\n"},
        {"global variable", bytes(Code().op(F_GLOBAL).u8(1)), "0000: global v1\n"},
        {"global out of range", bytes(Code().op(F_GLOBAL_LVALUE).u8(9)),
         "0000: global_lvalue <out of range 9>\n"},
        {"pointer to a local function",
         bytes(Code().op(F_FUNCTION_CONSTRUCTOR).u8(FP_LOCAL).u16(1)),
         "0000: (::) <local_fun> f\n"},
        {"pointer to a missing function",
         bytes(Code().op(F_FUNCTION_CONSTRUCTOR).u8(FP_LOCAL).u16(40)),
         "0000: (::) <local_fun> <out of range 40>\n"},
        {"pointer to an efun, by its stored name",
         bytes(Code().op(F_FUNCTION_CONSTRUCTOR).u8(FP_EFUN).u16(F__THIS_OBJECT)),
         "0000: (::) <efun> _this_object\n"},
        {"pointer to a simul_efun", bytes(Code().op(F_FUNCTION_CONSTRUCTOR).u8(FP_SIMUL).u16(0)),
         "0000: (::) <simul_efun> \"my_simul\"\n"},
        {"pointer to a missing simul_efun",
         bytes(Code().op(F_FUNCTION_CONSTRUCTOR).u8(FP_SIMUL).u16(3)),
         "0000: (::) <simul_efun> <invalid 3>\n"},
        {"functional with its code",
         bytes(Code()
                   .op(F_FUNCTION_CONSTRUCTOR)
                   .u8(FP_FUNCTIONAL | FP_NOT_BINDABLE)
                   .u8(2)
                   .u16(1)
                   .op(F_RETURN)),
         "0000: (::) <functional, 2 args>\nCode:\n0005: return \n"},
        {"anonymous function with its code",
         bytes(Code()
                   .op(F_FUNCTION_CONSTRUCTOR)
                   .u8(FP_ANONYMOUS)
                   .u8(1)
                   .u8(3)
                   .u16(2)
                   .op(F_CONST1)
                   .op(F_RETURN)),
         "0000: (::) <anonymous function, 1 args, 3 locals, ends at 0007>\nCode:\n"
         "0006: const1 \n0007: return \n"},
        {"constructor of an unknown kind", bytes(Code().op(F_FUNCTION_CONSTRUCTOR).u8(7).op(F_POP)),
         "0000: (::) <unknown kind 7>\n0002: pop \n"},
        {"simul_efun call", bytes(Code().op(F_SIMUL_EFUN).u16(0).u8(2)),
         "0000: simul_efun \"my_simul\" 2\n"},
        {"call of a missing simul_efun", bytes(Code().op(F_SIMUL_EFUN).u16(7).u8(1)),
         "0000: simul_efun <invalid 7> 1\n\n"},
        {"sscanf and parse_command", bytes(Code().op(F_SSCANF).u8(3).op(F_PARSE_COMMAND).u8(2)),
         "0000: sscanf 3\n0002: parse_command 2\n"},
        {"classes", bytes(Code().op(F_NEW_CLASS).u8(0).op(F_NEW_EMPTY_CLASS).u8(5)),
         "0000: new_class pair\n0002: new_empty_class <out of range 5>\n"},
        {"spread arguments", bytes(Code().op(F_EXPAND_VARARGS).u8(0).op(F_EXPAND_VARARGS).u8(2)),
         "0000: expand_varargs top of stack\n0002: expand_varargs 2 from top of stack\n"},
        {"zero opcode", bytes(Code().op(0).op(F_POP)), "0000: *** zero opcode ***\n0001: pop \n"},
        {"an efun number without its prefix", bytes(Code().op(240)),
         "0000: *** undefined instruction 240 ***\n"},
        {"an instruction cut short", bytes(Code().op(F_POP).op(F_NUMBER).u8(1).u8(2)),
         "0000: pop \n0001: number *** truncated ***\n"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run names every row that has changed.
    for (const instruction_case_t &c : cases)
        EXPECT_EQ(dis(c.code), c.text) << c.what;
}

// Tables in the three forms: each entry with its target made absolute; a
// direct table's 0 is the default.
TEST_F(Disassembler, SwitchTables) {
    Code direct;
    // The three offsets count from the type byte at 1: the table starts at 1 + 13 = 14 (000e),
    // ends at 1 + 21 = 22 (0016), and the default is 1 + 9 = 10 (000a).
    direct.op(F_SWITCH).u8(0xFE).u16(13).u16(21).u16(9);
    direct.op(F_CONST1).op(F_RETURN).op(F_RETURN_ZERO).op(F_BRANCH).u16(10);
    // Two 2-byte entries, then the smallest key in four bytes, fill 14 to 21. The first entry
    // belongs to key 5 and leads to 1 + 7 = 8; the second, for key 6, is 0 and so shows the
    // default, 000a. The return_zero is the first instruction after the table.
    direct.u16(7).u16(0).i32(5).op(F_RETURN_ZERO);
    EXPECT_EQ(dis(direct.bytes), "0000: switch\n"
                                 "      type: fe table: 000e-0016 deflt: 000a\n"
                                 "0008: const1 \n"
                                 "0009: return \n"
                                 "000a: return_zero \n"
                                 "000b: branch 000a (0016)\n"
                                 "      switch table (for 0000)\n"
                                 "\t 0: 0008\n"
                                 "\t 1: 000a\n"
                                 "\tminval = 5\n"
                                 "0016: return_zero \n");

    Code ranges;
    ranges.op(F_SWITCH).u8(0xF1).u16(12).u16(24).u16(9);
    ranges.op(F_CONST1).op(F_RETURN).op(F_BRANCH).u16(14);
    // A row is a 4-byte key and a 2-byte offset, so two rows fill the 12 bytes from 13 to 24. The
    // marker in place of an offset makes 3 the low end of a range whose high end is the next row's
    // 6, and the target, 1 + 7 = 8, stands in that second row.
    ranges.i32(3).u16(SWITCH_RANGE_START).i32(6).u16(7).op(F_RETURN_ZERO);
    EXPECT_EQ(dis(ranges.bytes), "0000: switch\n"
                                 "      type: f1 table: 000d-0019 deflt: 000a\n"
                                 "0008: const1 \n"
                                 "0009: return \n"
                                 "000a: branch 000e (0019)\n"
                                 "      switch table (for 0000)\n"
                                 "\t3   \t<range start>\n"
                                 "\t6   \t0008\n"
                                 "0019: return_zero \n");

    // String keys are the addresses of the program's strings; a key that is
    // none of them is not followed.
    std::vector<uint8_t> strings = bytes(Code()
                                             .op(F_SWITCH)
                                             .u8(0x1F)
                                             .u16(12)
                                             .u16(42)
                                             .u16(9)
                                             .op(F_CONST1)
                                             .op(F_RETURN)
                                             .op(F_BRANCH)
                                             .u16(32));
    // These rows are added at run time because a string key is an address, known only once the
    // program is built. The three fill the 30 bytes from 13 to 42 that the operands announce, so a
    // row has to be 10 bytes, an 8-byte key and a 2-byte offset.
    auto add_row = [&](uint64_t key, uint16_t off) {
        uint8_t row[SWITCH_STRING_ROW_SIZE];
        write_string_switch_row(row, uintptr_t(key), off);
        strings.insert(strings.end(), row, row + sizeof row);
    };
    // A key of 0 is shown as the number 0, not as an unknown string, although no string of the
    // program has that address.
    add_row(0, 7);
    add_row(uintptr_t(prog_->strings[key_]), 8);
    // The value is only compared with the addresses of the program's strings. Reading through it
    // as a pointer would crash the test.
    add_row(12345, 7);
    // The branch at 10 has its operand at 11 and jumps 32 on, to 43 (002b), past the table to this
    // instruction.
    strings.push_back(F_RETURN_ZERO);
    EXPECT_EQ(dis(strings), "0000: switch\n"
                            "      type: 1f table: 000d-002b deflt: 000a\n"
                            "0008: const1 \n"
                            "0009: return \n"
                            "000a: branch 0020 (002b)\n"
                            "      switch table (for 0000)\n"
                            "\t0   \t0008\n"
                            "\t\"k\"\t0009\n"
                            "\t<unknown string>\t0008\n"
                            "002b: return_zero \n");
}

// A table that does not lie inside the code, or whose size does not fit its
// rows, is reported and the bytes after the operands are read as code.
TEST_F(Disassembler, MalformedSwitchTables) {
    // Table and end count from 1, and the code is 20 bytes long with its operands ending at 8. An
    // end of 400 is therefore 401, and a table of 2 starts at 3, inside the operands. In the
    // fourth row 8 to 13 is 5 bytes, not a multiple of the 6-byte row. The unknown kind gets a
    // table of 6 bytes, so that its size is not what gives it away. The last table has 2 bytes,
    // fewer than its 4-byte smallest key.
    const struct {
        const char *what;
        int type, table, end;
    } cases[] = {
        {"table end beyond the code", 0xF0, 7, 400},
        {"table before the operands' end", 0xF0, 2, 8},
        {"end before the start", 0xF0, 9, 8},
        {"rows of the wrong size", 0xF0, 7, 12},
        {"an unknown kind", 0xFF, 7, 13},
        {"a direct table too short for its smallest key", 0xFE, 7, 9},
    };
    for (const auto &c : cases) {
        Code code;
        // The default of 7 gives 8, a valid place in each row, so the table alone decides the
        // result.
        code.op(F_SWITCH).u8(c.type).u16(c.table).u16(c.end).u16(7);
        // One-byte instructions as filling mean that each position after the operands is the start
        // of an instruction, wherever reading resumes.
        for (int i = 0; i < 12; i++)
            code.op(F_CONST0);
        char head[128];
        // The expected text is built from the row, with 1 added to the offsets as the disassembler
        // does, so the absolute values need not be kept in the table as well.
        snprintf(head, sizeof head,
                 "0000: switch\n      type: %02x table: %04x-%04x deflt: 0008\n"
                 "      switch table (for 0000) is malformed\n0008: const0 \n",
                 c.type, 1 + c.table, 1 + c.end);
        // Only the beginning is compared: the report, and the first const0 at 0008, which shows
        // that reading went on right behind the operands.
        EXPECT_EQ(dis(code.bytes).substr(0, strlen(head)), head) << c.what;
    }
    // A switch nested in another's body must end before the outer table.
    Code nested;
    // The outer table is at 1 + 15 = 16 and ends there too, so it has no rows; an empty table is
    // accepted.
    nested.op(F_SWITCH).u8(0xF0).u16(15).u16(15).u16(7);          // outer, empty table at 16
    // The inner type byte is at 9, so its table would run from 9 + 7 = 16 to 9 + 20 = 29, past the
    // place where the outer table begins.
    nested.op(F_SWITCH).u8(0xF0).u16(7).u16(20).u16(7).op(F_POP); // inner, table past 16
    std::string d = dis(nested.bytes);
    EXPECT_NE(d.find("      switch table (for 0008) is malformed\n"), std::string::npos) << d;
    // Refusing the inner table must not disturb the outer one, which is still announced at its own
    // place.
    EXPECT_NE(d.find("      switch table (for 0000)\n"), std::string::npos) << d;
}

// Every opcode with every length of operands cut short, and runs of random
// bytes: each read stays inside the block (the sanitizer build checks), an
// instruction that does not fit says so, and every line is a line of the
// disassembly.
TEST_F(Disassembler, CodeCutShortOrDamaged) {
    // Offsets may have more than four digits here. The empty alternative at the end allows blank
    // lines, such as those before a function header or after a damaged call.
    const std::regex line_form(
        "^([0-9a-f]{4,}: .*|      type: .*|      switch table .*|\t.*|Code:|;; Function .*|)$");
    auto check_lines = [&](const std::string &d) {
        for (const std::string &l : lines_of(d))
            EXPECT_TRUE(std::regex_match(l, line_form)) << l;
    };
    for (int op = 0; op < 256; op++) {
        // The value fills every operand byte, so it acts as count, index, distance and kind at
        // once: small ones point inside the tables, 0xFF past them, and FP_ANONYMOUS gives the
        // function constructor its form with an extra byte for locals.
        for (int fill : {0x00, 0x01, FP_ANONYMOUS, 0xFF}) {
            // Sixteen bytes, more than the longest piece tried, so that instruction_length can
            // look at operands that the shortened copy no longer has.
            std::vector<uint8_t> full(16, uint8_t(fill));
            full[0] = uint8_t(op);
            // Opcode 0 and those above LAST_INSTRUCTION have no length to ask for. Counting them
            // as one byte means they are never expected to be cut short.
            int whole = op && op <= LAST_INSTRUCTION ? instruction_length(full.data()) : 1;
            for (size_t len = 1; len <= 9; len++) {
                std::vector<uint8_t> code(full.begin(), full.begin() + long(len));
                std::string d = dis(code);
                check_lines(d);
                // The test goes one way only. When the first instruction fits, the filling behind
                // it is read as code and may itself be cut short, so the absence of the message
                // cannot be demanded.
                if (whole > int(len)) {
                    EXPECT_NE(d.find("*** truncated ***"), std::string::npos)
                        << "opcode " << op << " fill " << fill << " length " << len << "\n"
                        << d;
                }
            }
        }
    }
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so a
    // failing run can be repeated with the same bytes.
    std::mt19937 random(20240601);
    for (int round = 0; round < 3000; round++) {
        // The length is 1 to 80, never 0, which also keeps the remainder by code.size() below
        // defined.
        std::vector<uint8_t> code(1 + random() % 80);
        for (uint8_t &b : code)
            b = uint8_t(random());
        check_lines(dis(code));
        // A start somewhere in the block, often in the middle of an instruction, has to be handled
        // like any other damaged code.
        check_lines(dis(code, uint32_t(random() % code.size())));
    }
}

// ==== Strings and line numbers ====

TEST(DisassemString, ShortensAndShowsNewlines) {
    // The limit counts characters of the input, not of the output: 29 are taken, and a newline
    // becomes two characters after that. So 40 digits are cut to 29, while a run of newlines comes
    // out twice as long as what was taken. A null pointer gives the text "0".
    const struct {
        const char *in, *out;
    } cases[] = {
        {nullptr, "0"},
        {"", ""},
        {"plain", "plain"},
        {"a\nb\n", "a\\nb\\n"},
        {"0123456789012345678901234567890123456789", "01234567890123456789012345678"},
        {"\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n",
         "\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n"},
    };
    // The message needs its own test for null, because streaming a null char pointer is undefined.
    for (const auto &c : cases)
        EXPECT_STREQ(disassem_string(c.in), c.out) << (c.in ? c.in : "null");
}

// A program without a line-number block, or with one whose header does not
// fit its own size, has no tables to show.
TEST_F(Disassembler, LineNumbersThatCannotBeRead) {
    // The fixture's program is built without a line-number block, so this is the case of a null
    // file_info.
    EXPECT_EQ(written([&](FILE *f) { dump_line_numbers(f, prog_); }),
              "Failed to load line numbers\n");
    // The first number is the block's size in bytes, the second the place where the records start,
    // in 16-bit units. The header takes two units, or 4 bytes, so a size of 2 is too small; 8
    // bytes are four units, so a start of 9 lies outside; and a start of 3 leaves one unit for
    // file pairs that need two.
    const uint16_t bad_blocks[][4] = {
        {2, 2, 0, 0}, // smaller than its header
        {8, 9, 0, 0}, // records start beyond the block
        {8, 3, 0, 0}, // half a file pair
    };
    for (const auto &block : bad_blocks) {
        // The block is a fresh allocation for each round, sized to these four units, so that a
        // read led astray by a bad header leaves it and can be noticed.
        auto *copy = static_cast<uint16_t *>(xalloc(sizeof block));
        memcpy(copy, block, sizeof block);
        prog_->file_info = copy;
        EXPECT_EQ(written([&](FILE *f) { dump_line_numbers(f, prog_); }),
                  "Failed to load line numbers\n")
            << block[0] << " " << block[1];
        // Taken off the program before it is freed, so that TearDown does not find a pointer to
        // released memory when it frees prog_.
        prog_->file_info = nullptr;
        xfree(copy);
    }
}

} // namespace
