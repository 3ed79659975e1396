// What scripts and the debug log see of execution, pinned to literal values:
// eval_cost() readings (after errors caught in the middle of a statement
// too), the instruction at which the budget runs out, the ring of recent
// instructions with its operands and depths, the location of errors, the
// apply cache's statistics and the call counts of function profiles. The
// interpreter may run code in any way it likes as long as all of these
// stay exactly as they are here.
#include <cinttypes>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "compiler/efun_table.h"
#include "interpreter/trace.h"
#include "tests/unit/test_asm.h"
#include "tests/unit/vyn_run.h"

namespace {

// The text starts right after the opening bracket, so its first declaration is at position 1 of
// /obs/callee.c and q = q / b is at callee.c:23. A line added or removed here moves the places in
// the expected logs, and changed code moves the callee+ offsets. guarded is protected and a
// function called nothing does not exist, so the main object gets 0 from both; gather(1, 2, 3)
// gives 1 + 2 and gather(5) gives 5, which makes the 8 in the result of calls().
const char callee_source[] = R"(int calls;

int add(int a, int b) {
    calls++;
    return a + b;
}

protected int guarded(int a) {
    return a * 2;
}

varargs int pair(int a, int b) {
    return a * 100 + b;
}

int gather(int a, int *rest...) {
    return a + sizeof(rest);
}

int divide(int a, int b) {
    int q;
    q = a + b;
    q = q / b;
    return q;
}

int calls_back(object o) {
    return o->twice(calls);
}
)";

// other and hits must stay the first two globals, since the fixture reaches them as variables 0
// and 1. loops, calls and catches collect eval_cost() readings in out along with the values worked
// out so far. The reading comes first inside the braces, so the cost of building and appending the
// array falls into the next interval. The main+ offsets follow from the code of the whole text, so
// a change in one function also moves the offsets of the functions after it.
const char main_source[] = R"(object other;
int hits;
mapping seen = ([ ]);

class point {
    int x;
    int y;
}

int fib(int n) {
    if (n < 2)
        return n;
    return fib(n - 1) + fib(n - 2);
}

int twice(int n) {
    return n * 2;
}

void bump(int ref x) {
    x += 7;
}

int *loops() {
    int i, total, j, *out;
    string s;

    out = ({ eval_cost() });
    for (i = 0; i < 50; i++)
        total += 3;
    out += ({ eval_cost(), total });
    i = 10;
    while (i--) {
        if (i == 5)
            continue;
        if (i == 2)
            break;
        total -= i;
    }
    out += ({ eval_cost(), total });
    do {
        j++;
        total = total * 2 % 1000 + j;
    } while (j < 6);
    out += ({ eval_cost(), total });
    foreach (i in ({ 4, 5, 6 }))
        total += i;
    foreach (s, j in ([ "a": 1, "b": 2 ]))
        total += j + strlen(s);
    foreach (i in "xyz")
        total += i;
    out += ({ eval_cost(), total });
    for (i = 0; i < 3; i++)
        for (j = i; j < 4; j++) {
            switch (j) {
            case 0:
                total++;
                break;
            case 1..2:
                total += 10;
                break;
            default:
                total += 100;
            }
        }
    out += ({ eval_cost(), total });
    return out;
}

int *calls() {
    int *out, r, k;
    class point p;
    function f;

    out = ({ eval_cost(), fib(12) });
    out += ({ eval_cost() });
    r = other->add(3, 4) + other->add(r, 1) + other->pair(1) + other->pair(1, 2, 3);
    out += ({ eval_cost(), r });
    r = other->gather(1, 2, 3) + other->gather(5) + other->nothing(1) + other->guarded(2);
    out += ({ eval_cost(), r });
    r = other->calls_back(this_object()) + call_other(other, "add", 10, 20);
    out += ({ eval_cost(), r });
    for (k = 0; k < 5; k++)
        r = other->add(r, k);
    out += ({ eval_cost(), r });
    f = (: $1 * 3 + $2 :);
    r = evaluate(f, 4, 5) + sizeof(map(({ 1, 2, 3 }), (: $1 + hits :)));
    r += sizeof(filter(({ 1, 2, 3, 4 }), (: $1 % 2 :)));
    r += sort_array(({ 3, 1, 2 }), (: $2 - $1 :))[0];
    out += ({ eval_cost(), r });
    p = new(class point, x: 3, y: 4);
    r = p->x * p->y;
    bump(ref r);
    out += ({ eval_cost(), r });
    r = sscanf("12 ab", "%d %s", k, f) + k;
    out += ({ eval_cost(), r });
    r = 0;
    r = time_expression { r += 5; } >= 0;
    out += ({ eval_cost(), r });
    return out;
}

int *catches() {
    int *out, a, b, c, zero;
    mixed err;

    out = ({ eval_cost() });
    err = catch {
        a = 1;
        b = a + 2;
        c = b / zero;
        a = 5;
    };
    out += ({ eval_cost(), a, b, c });
    err = catch {
        a = 2;
        b = ({ 1, 2 })[a + 5];
        c = 3;
    };
    out += ({ eval_cost(), a, b, c });
    err = catch(other->divide(4, 0));
    out += ({ eval_cost() });
    err = catch {
        a = 3;
        b = other->divide(a, zero) + 1;
        c = 4;
    };
    out += ({ eval_cost(), a, b, c });
    err = catch {
        a = 4;
        throw("x");
        a = 9;
    };
    out += ({ eval_cost(), a, err == "x" });
    err = catch {
        a = 5;
        error("y");
    };
    out += ({ eval_cost(), a, sizeof(err) });
    err = catch {
        a = 6;
        err = catch(b = c / zero);
        a = 7;
        c = c / zero;
    };
    out += ({ eval_cost(), a, c });
    a = catch(b = 1) == 0;
    out += ({ eval_cost(), a, b });
    return out;
}

int loop_forever() {
    int i;
    while (1) {
        i++;
        hits = i * 2;
    }
    return i;
}

int count_up(int n) {
    int i, s;
    for (i = 0; i < n; i++) {
        s += i;
        hits = s;
        seen[i] = s;
    }
    return s;
}

string fatal_inside() {
    int i, s;
    for (i = 0; i < 4; i++)
        s += i * 3;
    s = s + strlen("xy") - 1;
    return upper_case("ab"[0..s - 18]);
}

int budget_calls() {
    int s;
    s = other->add(1, 2);
    s += fib(3);
    s += other->add(s, 3);
    hits = s;
    return s;
}
)";

// Ring lines are "<address>: <instruction> <operand> <name> (<depth>)" with
// the address as 32 hex digits at most; the address is shown here as
// program+offset for the programs the test knows.
class ExecRecord : public VynRunTest {
  protected:
    // Runs before each test: it gives a full budget, loads the two programs and links them, so a
    // test body can start with run_main at once. The budget is set before the first load, so
    // loading does not depend on what an earlier test left in eval_cost.
    void SetUp() override {
        VynRunTest::SetUp();
        max_cost = eval_cost = 1000000;
        callee = load("obs/callee", callee_source);
        main_ob = load("obs/main", main_source);
        // A fatal failure in SetUp keeps gtest from running the test body, so a program that does
        // not load ends the test here, before the null pointer would be used below.
        ASSERT_NE(callee, nullptr);
        ASSERT_NE(main_ob, nullptr);
        // Variable 0 is other, so other->add() in the script reaches the callee object. The value
        // is written straight into the slot, with no assignment code to count the reference, so
        // the next line raises the count by hand; without that the callee would have one holder
        // more than its count says.
        main_ob->variables[0] = svalue_t{T_OBJECT, 0, 0, {.ob = callee}};
        callee->ref++;
    }

    // A code address as "<object>+<offset>".
    std::string where(unsigned address) {
        // Each program covers program_size bytes from its base. The subtraction is unsigned, so an
        // address below the base wraps to a large number and fails the same comparison as one past
        // the end. With base 0x1000 and 500 bytes, 0x1004 gives +4, 0x11f4 gives 500 and is out,
        // and 0x0fff gives 0xffffffff and is out too.
        for (object_t *ob : {main_ob, callee}) {
            program_t *p = ob->prog;
            // The address to look up is a 32-bit number, so the pointer is cut to the same width
            // before the two are compared.
            unsigned base = static_cast<unsigned>(reinterpret_cast<uintptr_t>(p->program));
            if (address - base < p->program_size)
                return std::string(ob == main_ob ? "main" : "callee") + "+" +
                       std::to_string(address - base);
        }
        // An address in neither program becomes "?", which keeps the text the same from run to run
        // even when the real address changes. Zero has a text of its own.
        return address ? "?" : "(freed)";
    }

    // Ring lines of a debug-log text rendered with program offsets; other
    // lines as they are.
    std::string render(const std::string &log) {
        std::istringstream in(log);
        std::string line, out;
        while (std::getline(in, line)) {
            size_t colon = line.find(':');
            size_t digits = line.find_first_not_of(' ');
            // A line counts as a ring line when one to eight hex digits, after leading spaces,
            // stand right before its first colon. "program: /obs/main.c" has its colon early
            // enough, but p is no hex digit, so the line stays as it is. The test colon > digits
            // turns away a line that begins with the colon, and the limit of eight columns keeps
            // the number within 32 bits for stoul.
            if (colon != std::string::npos && colon > digits && colon <= 8 &&
                line.find_first_not_of("0123456789abcdef", digits) == colon)
                line = where(static_cast<unsigned>(
                           std::stoul(line.substr(digits, colon - digits), nullptr, 16))) +
                       line.substr(colon);
            // getline drops the newline, so it is put back here; a last line that had none gains
            // one. An empty log has no lines and stays empty, which the cases with an empty log
            // text rely on.
            out += line + "\n";
        }
        return out;
    }

    // The ring's newest `n` lines, rendered.
    std::string ring(int n = 60) {
        // gtest allows one stderr capture at a time, so a caller must have fetched its own capture
        // before it asks for the ring.
        testing::internal::CaptureStderr();
        last_instructions();
        std::string log = render(testing::internal::GetCapturedStderr());
        std::vector<std::string> lines;
        std::istringstream in(log);
        // The heading is left out so that n counts instructions alone. The entries are printed
        // with the oldest first, so the newest ones are at the end of lines.
        for (std::string l; std::getline(in, l);)
            if (l != "Recent instruction trace:") lines.push_back(l);
        std::string out;
        // With n lines or fewer the copy starts at 0. The comparison has to come before the
        // subtraction, because lines.size() - n is unsigned and would wrap to a huge index. For
        // example, 60 lines and n = 1 start at index 59.
        for (size_t i = lines.size() > size_t(n) ? lines.size() - n : 0; i < lines.size(); i++)
            out += lines[i] + "\n";
        return out;
    }

    // Calls fun in the main object with a fresh budget; the result, or the
    // error.
    std::string run_main(const char *fun, int32_t budget = 1000000) {
        // max_cost stays at the full million whatever budget is passed; the budget goes into
        // eval_cost, which counts down as instructions run. Both are set again for each call, so a
        // budget that one run used up does not carry over to the next. What a run spent is then
        // the budget less eval_cost, provided it is read before more script code runs.
        max_cost = 1000000;
        eval_cost = budget;
        return call(main_ob, fun);
    }

    // Slot 1 is hits, the second global of main_source. The pointer leads to the live slot, so a
    // test can read it after a run and reset it before one.
    svalue_t *hits() { return &main_ob->variables[1]; }

    // Both are set by SetUp, and where() follows them to their programs, so render() and ring()
    // can be used once SetUp has passed and while the two objects are alive.
    object_t *callee = nullptr, *main_ob = nullptr;
};

// ==== eval_cost() and error locations ====

// Each function's result (its eval_cost() readings among its values), the
// budget it spent in all, and what its errors wrote to the debug log.
TEST_F(ExecRecord, EvalCostReadingsTotalsAndErrorLines) {
    // In loops the values come about like this: 50 passes of 3 give 150; the while loop takes off
    // 9, 8, 7, 6, 4 and 3, which leaves 113; six passes of the do loop end at 352; the foreach
    // loops add 15, 5 and 363 for 735; the nested loops add 121, 120 and 110 for 1086.
    struct Case {
        const char *fun;
        // Readings count down from the budget. The first is 999998 because eval_cost() runs as two
        // instructions, -byte and set_eval_limit, and the second one is already paid for when it
        // takes the reading.
        const char *result;
        // The total goes past the last reading. In loops that reading is 999355, and seven more
        // instructions follow it, from the local at main+346 to the return at main+357; this
        // leaves 999348 and makes 652.
        int32_t spent;
        // The reports stand in the order in which the errors were raised, so the inner error of
        // the nested catch comes before the outer one. catches logs seven errors, while its
        // throw("x") adds nothing to the log.
        const char *log;
    } cases[] = {
        {"loops", "({ 999998, 999689, 150, 999608, 113, 999529, 352, 999464, 735, 999355, 1086 })", 652, ""},
        {"calls", "({ 999998, 144, 996739, 996696, 210, 996668, 8, 996641, 34, 996570, 44, 996495, 25, 996466, 19, 996449, 14, 996429, 1 })", 3578, ""},
        {"catches", "({ 999998, 999981, 1, 3, 0, 999963, 2, 3, 0, 999945, 999925, 3, 3, 0, 999910, 4, 1, 999894, 5, 3, 999870, 7, 0, 999856, 1, 1 })", 151, R"--(No error handler for error: *Division by zero
program: /obs/main.c, object: /obs/main, file: /obs/main.c:111
--- trace ---
Object: /obs/main, Program: /obs/main.c
   in catches() at /obs/main.c:112
'          CATCH' in '/          obs/main.c' ('/            obs/main') /obs/main.c:111
--- end trace ---
No error handler for error: *Array index out of bounds.
program: /obs/main.c, object: /obs/main, file: /obs/main.c:117
--- trace ---
Object: /obs/main, Program: /obs/main.c
   in catches() at /obs/main.c:118
'          CATCH' in '/          obs/main.c' ('/            obs/main') /obs/main.c:117
--- end trace ---
No error handler for error: *Division by zero
program: /obs/callee.c, object: /obs/callee, file: /obs/callee.c:23
--- trace ---
Object: /obs/main, Program: /obs/main.c
   in catches() at /obs/main.c:121
Object: /obs/main, Program: /obs/main.c
   in <catch>() at /obs/main.c:121
'         divide' in '/        obs/callee.c' ('/          obs/callee') /obs/callee.c:23
--- end trace ---
No error handler for error: *Division by zero
program: /obs/callee.c, object: /obs/callee, file: /obs/callee.c:23
--- trace ---
Object: /obs/main, Program: /obs/main.c
   in catches() at /obs/main.c:126
Object: /obs/main, Program: /obs/main.c
   in <catch>() at /obs/main.c:125
'         divide' in '/        obs/callee.c' ('/          obs/callee') /obs/callee.c:23
--- end trace ---
No error handler for error: *y
program: /obs/main.c, object: /obs/main, file: /obs/main.c:137
--- trace ---
Object: /obs/main, Program: /obs/main.c
   in catches() at /obs/main.c:137
'          CATCH' in '/          obs/main.c' ('/            obs/main') /obs/main.c:137
--- end trace ---
No error handler for error: *Division by zero
program: /obs/main.c, object: /obs/main, file: /obs/main.c:142
--- trace ---
Object: /obs/main, Program: /obs/main.c
   in catches() at /obs/main.c:144
Object: /obs/main, Program: /obs/main.c
   in <catch>() at /obs/main.c:142
'          CATCH' in '/          obs/main.c' ('/            obs/main') /obs/main.c:142
--- end trace ---
No error handler for error: *Division by zero
program: /obs/main.c, object: /obs/main, file: /obs/main.c:144
--- trace ---
Object: /obs/main, Program: /obs/main.c
   in catches() at /obs/main.c:144
'          CATCH' in '/          obs/main.c' ('/            obs/main') /obs/main.c:144
--- end trace ---
)--"},
        {"budget_calls", "13", 64, ""},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        std::string result = run_main(c.fun);
        std::string log = render(testing::internal::GetCapturedStderr());
        // In catches the assignments made before an error stand, and those after it are missing.
        // The first block gives 1, 3, 0: a and b are set, c = b / zero fails before it stores to
        // c, and a = 5 is skipped. In the reading with a at 5, the 3 is sizeof(err), the length of
        // "*y" and its newline.
        EXPECT_EQ(result, c.result) << c.fun;
        // A caught error must not give any budget back. catches shows this: its last reading is
        // 999856, seven instructions follow, and 999849 is left, which makes the 151 in the table.
        EXPECT_EQ(1000000 - eval_cost, c.spent) << c.fun;
        EXPECT_EQ(log, c.log) << c.fun;
    }
}

// ==== The budget's last instruction ====

// With a budget of k the evaluation stops at the k-th instruction: the
// error, how far the function got (its global "hits") and the newest
// instruction of the ring, for every k up to the function's full cost.
TEST_F(ExecRecord, TheBudgetRunsOutAtTheSameInstruction) {
    struct Case {
        const char *fun;
        // Both ends are included. budget_calls costs 64 instructions, so budgets 1 to 64 stop it
        // and 65 lets it return its result, 3 + 2 + 8 = 13. loop_forever does not end by itself;
        // at nine instructions a pass, 40 covers four whole passes and four instructions of the
        // fifth.
        int from, to;
        // A row holds the budget, hits, the source position or the result, and the newest ring
        // entry. An instruction enters the ring before the budget check and is not carried out
        // when the budget ends on it: at 61 the newest entry is the (void)assign to hits, yet hits
        // is still 0, and at 62 it is 13. The entry has no operand at that point either:
        // local_lvalue at main+1120 has a blank column here, but a 0 in the report of the runaway
        // loop.
        const char *expected;
    } cases[] = {
        {"budget_calls", 1, 65, R"--(1: hits 0, out at /obs/main.c:181, main+1223:   2          efun2                     (0)
2: hits 0, out at /obs/main.c:181, main+1229: 222          call_other                (4)
3: hits 0, out at /obs/callee.c:4, callee+0:  69          global_lvalue             (0)
4: hits 0, out at /obs/callee.c:4, callee+2:  55          inc(x)                    (1)
5: hits 0, out at /obs/callee.c:4, callee+3:  19          break_point               (0)
6: hits 0, out at /obs/callee.c:5, callee+4:   2          efun2                     (0)
7: hits 0, out at /obs/callee.c:5, callee+8: 100          +                         (2)
8: hits 0, out at /obs/callee.c:5, callee+9:  47          return                    (1)
9: hits 0, out at /obs/main.c:181, main+1232:  99          (void)assign_local        (1)
10: hits 0, out at /obs/main.c:181, main+1234:  19          break_point               (0)
11: hits 0, out at /obs/main.c:182, main+1235:  11          byte                      (0)
12: hits 0, out at /obs/main.c:182, main+1237:  45          call                      (1)
13: hits 0, out at /obs/main.c:11, main+0:   2          efun2                     (0)
14: hits 0, out at /obs/main.c:11, main+4:  27          branch_ge                 (2)
15: hits 0, out at /obs/main.c:13, main+10:   2          efun2                     (0)
16: hits 0, out at /obs/main.c:13, main+14: 101          subtract                  (2)
17: hits 0, out at /obs/main.c:13, main+15:  45          call                      (1)
18: hits 0, out at /obs/main.c:11, main+0:   2          efun2                     (0)
19: hits 0, out at /obs/main.c:11, main+4:  27          branch_ge                 (2)
20: hits 0, out at /obs/main.c:13, main+10:   2          efun2                     (0)
21: hits 0, out at /obs/main.c:13, main+14: 101          subtract                  (2)
22: hits 0, out at /obs/main.c:13, main+15:  45          call                      (1)
23: hits 0, out at /obs/main.c:11, main+0:   2          efun2                     (0)
24: hits 0, out at /obs/main.c:11, main+4:  27          branch_ge                 (2)
25: hits 0, out at /obs/main.c:12, main+7:  64          local                     (0)
26: hits 0, out at /obs/main.c:12, main+9:  47          return                    (1)
27: hits 0, out at /obs/main.c:13, main+19:   2          efun2                     (1)
28: hits 0, out at /obs/main.c:13, main+23: 101          subtract                  (3)
29: hits 0, out at /obs/main.c:13, main+24:  45          call                      (2)
30: hits 0, out at /obs/main.c:11, main+0:   2          efun2                     (0)
31: hits 0, out at /obs/main.c:11, main+4:  27          branch_ge                 (2)
32: hits 0, out at /obs/main.c:12, main+7:  64          local                     (0)
33: hits 0, out at /obs/main.c:12, main+9:  47          return                    (1)
34: hits 0, out at /obs/main.c:13, main+28: 100          +                         (2)
35: hits 0, out at /obs/main.c:13, main+29:  47          return                    (1)
36: hits 0, out at /obs/main.c:13, main+19:   2          efun2                     (1)
37: hits 0, out at /obs/main.c:13, main+23: 101          subtract                  (3)
38: hits 0, out at /obs/main.c:13, main+24:  45          call                      (2)
39: hits 0, out at /obs/main.c:11, main+0:   2          efun2                     (0)
40: hits 0, out at /obs/main.c:11, main+4:  27          branch_ge                 (2)
41: hits 0, out at /obs/main.c:12, main+7:  64          local                     (0)
42: hits 0, out at /obs/main.c:12, main+9:  47          return                    (1)
43: hits 0, out at /obs/main.c:13, main+28: 100          +                         (2)
44: hits 0, out at /obs/main.c:13, main+29:  47          return                    (1)
45: hits 0, out at /obs/main.c:182, main+1241:  65          local_lvalue              (1)
46: hits 0, out at /obs/main.c:182, main+1243:  97          (void)+=                  (2)
47: hits 0, out at /obs/main.c:182, main+1244:  19          break_point               (0)
48: hits 0, out at /obs/main.c:183, main+1245:   2          efun2                     (0)
49: hits 0, out at /obs/main.c:183, main+1251: 222          call_other                (4)
50: hits 0, out at /obs/callee.c:4, callee+0:  69          global_lvalue             (0)
51: hits 0, out at /obs/callee.c:4, callee+2:  55          inc(x)                    (1)
52: hits 0, out at /obs/callee.c:4, callee+3:  19          break_point               (0)
53: hits 0, out at /obs/callee.c:5, callee+4:   2          efun2                     (0)
54: hits 0, out at /obs/callee.c:5, callee+8: 100          +                         (2)
55: hits 0, out at /obs/callee.c:5, callee+9:  47          return                    (1)
56: hits 0, out at /obs/main.c:183, main+1254:  65          local_lvalue              (1)
57: hits 0, out at /obs/main.c:183, main+1256:  97          (void)+=                  (2)
58: hits 0, out at /obs/main.c:183, main+1257:  19          break_point               (0)
59: hits 0, out at /obs/main.c:184, main+1258:  64          local                     (0)
60: hits 0, out at /obs/main.c:184, main+1260:  69          global_lvalue             (1)
61: hits 0, out at /obs/main.c:184, main+1262:  98          (void)assign              (2)
62: hits 13, out at /obs/main.c:184, main+1263:  19          break_point               (0)
63: hits 13, out at /obs/main.c:185, main+1264:  64          local                     (0)
64: hits 13, out at /obs/main.c:185, main+1266:  47          return                    (1)
65: hits 13, 13, main+1266:  47          return                    (1)
)--"},
        {"loop_forever", 1, 40, R"--(1: hits 0, out at /obs/main.c:155, main+1120:  65          local_lvalue              (0)
2: hits 0, out at /obs/main.c:155, main+1122:  55          inc(x)                    (1)
3: hits 0, out at /obs/main.c:155, main+1123:  19          break_point               (0)
4: hits 0, out at /obs/main.c:156, main+1124:   2          efun2                     (0)
5: hits 0, out at /obs/main.c:156, main+1128: 102          *                         (2)
6: hits 0, out at /obs/main.c:156, main+1129:  69          global_lvalue             (1)
7: hits 0, out at /obs/main.c:156, main+1131:  98          (void)assign              (2)
8: hits 2, out at /obs/main.c:156, main+1132:  19          break_point               (0)
9: hits 2, out at /obs/main.c:156, main+1133:  25          bbranch                   (0)
10: hits 2, out at /obs/main.c:155, main+1120:  65          local_lvalue              (0)
11: hits 2, out at /obs/main.c:155, main+1122:  55          inc(x)                    (1)
12: hits 2, out at /obs/main.c:155, main+1123:  19          break_point               (0)
13: hits 2, out at /obs/main.c:156, main+1124:   2          efun2                     (0)
14: hits 2, out at /obs/main.c:156, main+1128: 102          *                         (2)
15: hits 2, out at /obs/main.c:156, main+1129:  69          global_lvalue             (1)
16: hits 2, out at /obs/main.c:156, main+1131:  98          (void)assign              (2)
17: hits 4, out at /obs/main.c:156, main+1132:  19          break_point               (0)
18: hits 4, out at /obs/main.c:156, main+1133:  25          bbranch                   (0)
19: hits 4, out at /obs/main.c:155, main+1120:  65          local_lvalue              (0)
20: hits 4, out at /obs/main.c:155, main+1122:  55          inc(x)                    (1)
21: hits 4, out at /obs/main.c:155, main+1123:  19          break_point               (0)
22: hits 4, out at /obs/main.c:156, main+1124:   2          efun2                     (0)
23: hits 4, out at /obs/main.c:156, main+1128: 102          *                         (2)
24: hits 4, out at /obs/main.c:156, main+1129:  69          global_lvalue             (1)
25: hits 4, out at /obs/main.c:156, main+1131:  98          (void)assign              (2)
26: hits 6, out at /obs/main.c:156, main+1132:  19          break_point               (0)
27: hits 6, out at /obs/main.c:156, main+1133:  25          bbranch                   (0)
28: hits 6, out at /obs/main.c:155, main+1120:  65          local_lvalue              (0)
29: hits 6, out at /obs/main.c:155, main+1122:  55          inc(x)                    (1)
30: hits 6, out at /obs/main.c:155, main+1123:  19          break_point               (0)
31: hits 6, out at /obs/main.c:156, main+1124:   2          efun2                     (0)
32: hits 6, out at /obs/main.c:156, main+1128: 102          *                         (2)
33: hits 6, out at /obs/main.c:156, main+1129:  69          global_lvalue             (1)
34: hits 6, out at /obs/main.c:156, main+1131:  98          (void)assign              (2)
35: hits 8, out at /obs/main.c:156, main+1132:  19          break_point               (0)
36: hits 8, out at /obs/main.c:156, main+1133:  25          bbranch                   (0)
37: hits 8, out at /obs/main.c:155, main+1120:  65          local_lvalue              (0)
38: hits 8, out at /obs/main.c:155, main+1122:  55          inc(x)                    (1)
39: hits 8, out at /obs/main.c:155, main+1123:  19          break_point               (0)
40: hits 8, out at /obs/main.c:156, main+1124:   2          efun2                     (0)
)--"},
    };
    for (const Case &c : cases) {
        std::string got;
        for (int k = c.from; k <= c.to; k++) {
            // hits is a global and outlives a run, so it goes back to zero for each budget.
            // Otherwise a run stopped before the assignment would show the number that an earlier
            // run had stored. The old value is freed before the slot is overwritten.
            free_svalue(hits(), "test");
            *hits() = const0;
            testing::internal::CaptureStderr();
            std::string result = run_main(c.fun, k);
            std::string log = testing::internal::GetCapturedStderr();
            // The error's report has the form "program: ..., object: ..., file: /obs/main.c:181".
            // The 8 is the length of the mark ", file: ", so the part kept runs from just after it
            // to the end of that line. A run that ends within its budget logs no such line; the
            // empty string it gets here is then not used, as the row shows the result instead.
            size_t file = log.find(", file: ");
            std::string line =
                file == std::string::npos ? "" : log.substr(file + 8, log.find('\n', file) - file - 8);
            char head[64];
            // Two ints of at most 11 characters each and 9 characters of fixed text come to 31, so
            // 64 bytes hold the longest head.
            snprintf(head, sizeof head, "%d: hits %d, ", k, hits()->u.number);
            // The error text tells the two outcomes apart: a stopped run shows where it stopped, a
            // finished one its result. ring(1) may start a capture here because the one above has
            // been fetched, and its newline ends the row.
            got += head + (result.find("Too long") != std::string::npos ? "out at " + line : result) +
                   ", " + ring(1);
        }
        EXPECT_EQ(got, c.expected) << c.fun;
    }
}

// ==== The ring ====

TEST_F(ExecRecord, TheRingAfterLoopsCallsAndCaughtErrors) {
    // The number in brackets is the stack depth before the instruction runs. For r += 5 the steps
    // rise by one: byte at (2), local_lvalue at (3), += at (4), on top of the two values that
    // time_expression keeps there. After a caught error the stack is cut back and holds the error:
    // the / at main+1054 shows (2), and the assignment to err at main+1058 shows (1).
    struct Case {
        const char *fun;
        // The operand of catch is the distance from the byte after its opcode to the place where
        // execution goes on: 1008 + 1 + 12 = 1021, 1039 + 1 + 35 = 1075 and 1047 + 1 + 10 = 1058.
        // A caught error goes straight there, so the entry after the failing instruction is the
        // assignment to err. end_catch shows up once in this ring, at main+1098, for catch(b = 1),
        // where nothing fails.
        const char *expected;
    } cases[] = {
        {"loops", R"--(main+287:  11       10 byte                      (0)
main+289:  65        1 local_lvalue              (1)
main+291:  97          (void)+=                  (2)
main+292:  19          break_point               (0)
main+293:  22          branch                    (0)
main+323:  36        2 loop_incr                 (0)
main+325:  35          loop_cond_number          (0)
main+270:  64        2 local                     (0)
main+272:  44          switch                    (1)
main+287:  11       10 byte                      (0)
main+289:  65        1 local_lvalue              (1)
main+291:  97          (void)+=                  (2)
main+292:  19          break_point               (0)
main+293:  22          branch                    (0)
main+323:  36        2 loop_incr                 (0)
main+325:  35          loop_cond_number          (0)
main+270:  64        2 local                     (0)
main+272:  44          switch                    (1)
main+296:  11      100 byte                      (0)
main+298:  65        1 local_lvalue              (1)
main+300:  97          (void)+=                  (2)
main+301:  19          break_point               (0)
main+302:  22          branch                    (0)
main+323:  36        2 loop_incr                 (0)
main+325:  35          loop_cond_number          (0)
main+333:  36        0 loop_incr                 (0)
main+335:  35          loop_cond_number          (0)
main+263:  64        0 local                     (0)
main+265:  99        2 (void)assign_local        (1)
main+267:  22          branch                    (0)
main+325:  35          loop_cond_number          (0)
main+270:  64        2 local                     (0)
main+272:  44          switch                    (1)
main+287:  11       10 byte                      (0)
main+289:  65        1 local_lvalue              (1)
main+291:  97          (void)+=                  (2)
main+292:  19          break_point               (0)
main+293:  22          branch                    (0)
main+323:  36        2 loop_incr                 (0)
main+325:  35          loop_cond_number          (0)
main+270:  64        2 local                     (0)
main+272:  44          switch                    (1)
main+296:  11      100 byte                      (0)
main+298:  65        1 local_lvalue              (1)
main+300:  97          (void)+=                  (2)
main+301:  19          break_point               (0)
main+302:  22          branch                    (0)
main+323:  36        2 loop_incr                 (0)
main+325:  35          loop_cond_number          (0)
main+333:  36        0 loop_incr                 (0)
main+335:  35          loop_cond_number          (0)
main+343:  12        1 -byte                     (0)
main+345: 192          set_eval_limit            (1)
main+346:  64        1 local                     (1)
main+348:  17        2 aggregate                 (2)
main+351:  65        3 local_lvalue              (1)
main+353:  97          (void)+=                  (2)
main+354:  19          break_point               (0)
main+355:  64        3 local                     (0)
main+357:  47          return                    (1)
)--"},
        {"calls", R"--(main+704: 102          *                         (2)
main+705:  99        1 (void)assign_local        (1)
main+707:  19          break_point               (0)
main+708:  65        1 local_lvalue              (0)
main+710:  62       65 make_ref                  (1)
main+712:  45          call                      (1)
main+36:  11        7 byte                      (0)
main+38:  67        0 ref_lvalue                (1)
main+40:  97          (void)+=                  (2)
main+41:  19          break_point               (0)
main+42:  48          return_zero               (0)
main+716:  63        1 kill_refs                 (1)
main+718:   1          pop                       (1)
main+719:  19          break_point               (0)
main+720:  12        1 -byte                     (0)
main+722: 192          set_eval_limit            (1)
main+723:  64        1 local                     (1)
main+725:  17        2 aggregate                 (2)
main+728:  65        0 local_lvalue              (1)
main+730:  97          (void)+=                  (2)
main+731:  19          break_point               (0)
main+732:   2          efun2                     (0)
main+736: 115        2 sscanf                    (2)
main+738:  65        2 local_lvalue              (3)
main+740:  98          (void)assign              (4)
main+741:  65        4 local_lvalue              (2)
main+743:  98          (void)assign              (3)
main+744:  64        2 local                     (1)
main+746: 100          +                         (2)
main+747:  99        1 (void)assign_local        (1)
main+749:  19          break_point               (0)
main+750:  12        1 -byte                     (0)
main+752: 192          set_eval_limit            (1)
main+753:  64        1 local                     (1)
main+755:  17        2 aggregate                 (2)
main+758:  65        0 local_lvalue              (1)
main+760:  97          (void)+=                  (2)
main+761:  19          break_point               (0)
main+762:  15          const0                    (0)
main+763:  99        1 (void)assign_local        (1)
main+765:  19          break_point               (0)
main+766:  42          time_expression           (0)
main+767:  11        5 byte                      (2)
main+769:  65        1 local_lvalue              (3)
main+771:  97          (void)+=                  (4)
main+772:  19          break_point               (2)
main+773:  43          end_time_expression       (2)
main+774:  15          const0                    (1)
main+775:  53          >=                        (2)
main+776:  99        1 (void)assign_local        (1)
main+778:  19          break_point               (0)
main+779:  12        1 -byte                     (0)
main+781: 192          set_eval_limit            (1)
main+782:  64        1 local                     (1)
main+784:  17        2 aggregate                 (2)
main+787:  65        0 local_lvalue              (1)
main+789:  97          (void)+=                  (2)
main+790:  19          break_point               (0)
main+791:  64        0 local                     (0)
main+793:  47          return                    (1)
)--"},
        {"catches", R"--(main+1000:  49          ==                        (4)
main+1001:  17        3 aggregate                 (3)
main+1004:  65        0 local_lvalue              (1)
main+1006:  97          (void)+=                  (2)
main+1007:  19          break_point               (0)
main+1008:  40       12 catch                     (0)
main+1011:  11        5 byte                      (0)
main+1013:  99        1 (void)assign_local        (1)
main+1015:  19          break_point               (0)
main+1016:  14        4 short_string              (0)
main+1018: 146    10515 error                     (1)
main+1021:  99        5 (void)assign_local        (1)
main+1023:  19          break_point               (0)
main+1024:  12        1 -byte                     (0)
main+1026: 192          set_eval_limit            (1)
main+1027:   2          efun2                     (1)
main+1031: 125          sizeof                    (3)
main+1032:  17        3 aggregate                 (3)
main+1035:  65        0 local_lvalue              (1)
main+1037:  97          (void)+=                  (2)
main+1038:  19          break_point               (0)
main+1039:  40       35 catch                     (0)
main+1042:  11        6 byte                      (0)
main+1044:  99        1 (void)assign_local        (1)
main+1046:  19          break_point               (0)
main+1047:  40       10 catch                     (0)
main+1050:   2          efun2                     (0)
main+1054: 103          /                         (2)
main+1058:  99        5 (void)assign_local        (1)
main+1060:  19          break_point               (0)
main+1061:  11        7 byte                      (0)
main+1063:  99        1 (void)assign_local        (1)
main+1065:  19          break_point               (0)
main+1066:   2          efun2                     (0)
main+1070: 103 689111907 /                         (2)
main+1075:  99        5 (void)assign_local        (1)
main+1077:  19          break_point               (0)
main+1078:  12        1 -byte                     (0)
main+1080: 192          set_eval_limit            (1)
main+1081:   2          efun2                     (1)
main+1085:  17        3 aggregate                 (3)
main+1088:  65        0 local_lvalue              (1)
main+1090:  97          (void)+=                  (2)
main+1091:  19          break_point               (0)
main+1092:  40        6 catch                     (0)
main+1095:  16          const1                    (0)
main+1096:  99        2 (void)assign_local        (1)
main+1098:  41          end_catch                 (0)
main+1099: 110          !                         (1)
main+1100:  99        1 (void)assign_local        (1)
main+1102:  19          break_point               (0)
main+1103:  12        1 -byte                     (0)
main+1105: 192          set_eval_limit            (1)
main+1106:   2          efun2                     (1)
main+1110:  17        3 aggregate                 (3)
main+1113:  65        0 local_lvalue              (1)
main+1115:  97          (void)+=                  (2)
main+1116:  19          break_point               (0)
main+1117:  64        0 local                     (0)
main+1119:  47          return                    (1)
)--"},
    };
    for (const Case &c : cases) {
        // The log is not compared here, but it has to be captured and fetched before ring() starts
        // its own capture; catches writes its error reports to stderr.
        testing::internal::CaptureStderr();
        run_main(c.fun);
        testing::internal::GetCapturedStderr();
        // The newest entry is the function's own return, so the 60 entries are the tail of the
        // run. In loops they reach back to the pass of the inner loop with i = 1 and j = 1: the
        // operand 10 comes from case 1..2, the 100 from the default, and the last readings and the
        // return follow.
        std::string r = ring();
        EXPECT_EQ(r, c.expected) << c.fun;
    }
}

// A runaway loop's report: where it stopped, the recent instructions and
// the trace.
TEST_F(ExecRecord, TheReportOfARunawayLoop) {
    testing::internal::CaptureStderr();
    // A pass of the loop takes nine instructions, so 5000 makes 555 passes and five instructions
    // more. The newest entry must therefore be the fifth of a pass, the * at main+1128, just as
    // for a budget of 5 in the table of the budget test.
    EXPECT_EQ(run_main("loop_forever", 5000), "error: *Too long evaluation. Execution aborted.\n");
    // The ring is part of the error report here, so the whole log is rendered instead of asking
    // ring() for it; the heading and the lines around the entries are compared too.
    std::string log = render(testing::internal::GetCapturedStderr());
    // The figure in the first line equals max_cost, which run_main leaves at 1000000, and not the
    // 5000 that this run was given.
    EXPECT_EQ(log, R"--(object /obs/main: eval_cost too big 1000000
Too long evaluation. Execution aborted.
program: /obs/main.c, object: /obs/main, file: /obs/main.c:156
Recent instruction trace:
main+1133:  25          bbranch                   (0)
main+1120:  65        0 local_lvalue              (0)
main+1122:  55          inc(x)                    (1)
main+1123:  19          break_point               (0)
main+1124:   2          efun2                     (0)
main+1128: 102          *                         (2)
main+1129:  69        1 global_lvalue             (1)
main+1131:  98          (void)assign              (2)
main+1132:  19          break_point               (0)
main+1133:  25          bbranch                   (0)
main+1120:  65        0 local_lvalue              (0)
main+1122:  55          inc(x)                    (1)
main+1123:  19          break_point               (0)
main+1124:   2          efun2                     (0)
main+1128: 102          *                         (2)
main+1129:  69        1 global_lvalue             (1)
main+1131:  98          (void)assign              (2)
main+1132:  19          break_point               (0)
main+1133:  25          bbranch                   (0)
main+1120:  65        0 local_lvalue              (0)
main+1122:  55          inc(x)                    (1)
main+1123:  19          break_point               (0)
main+1124:   2          efun2                     (0)
main+1128: 102          *                         (2)
main+1129:  69        1 global_lvalue             (1)
main+1131:  98          (void)assign              (2)
main+1132:  19          break_point               (0)
main+1133:  25          bbranch                   (0)
main+1120:  65        0 local_lvalue              (0)
main+1122:  55          inc(x)                    (1)
main+1123:  19          break_point               (0)
main+1124:   2          efun2                     (0)
main+1128: 102          *                         (2)
main+1129:  69        1 global_lvalue             (1)
main+1131:  98          (void)assign              (2)
main+1132:  19          break_point               (0)
main+1133:  25          bbranch                   (0)
main+1120:  65        0 local_lvalue              (0)
main+1122:  55          inc(x)                    (1)
main+1123:  19          break_point               (0)
main+1124:   2          efun2                     (0)
main+1128: 102          *                         (2)
main+1129:  69        1 global_lvalue             (1)
main+1131:  98          (void)assign              (2)
main+1132:  19          break_point               (0)
main+1133:  25          bbranch                   (0)
main+1120:  65        0 local_lvalue              (0)
main+1122:  55          inc(x)                    (1)
main+1123:  19          break_point               (0)
main+1124:   2          efun2                     (0)
main+1128: 102          *                         (2)
main+1129:  69        1 global_lvalue             (1)
main+1131:  98          (void)assign              (2)
main+1132:  19          break_point               (0)
main+1133:  25          bbranch                   (0)
main+1120:  65        0 local_lvalue              (0)
main+1122:  55          inc(x)                    (1)
main+1123:  19          break_point               (0)
main+1124:   2          efun2                     (0)
main+1128: 102          *                         (2)
--- trace ---
'   loop_forever' in '/          obs/main.c' ('/            obs/main') /obs/main.c:156
--- end trace ---
)--");
}

// The apply cache's statistics and the functions' call counts after the
// calls: lookups, hits and misses (which misses fill an empty slot and which
// replace one depends on where the programs were allocated), and each
// function's profile count in both programs.
TEST_F(ExecRecord, ApplyCacheStatisticsAndCallCounts) {
    // Earlier calls may have left entries in the cache. Starting with an empty one makes the first
    // lookup of a name a miss, whatever ran before.
    clear_apply_cache();
    // The call counts are kept in the programs' function tables and add up over runs, so they are
    // set to zero here; the totals at the end then belong to the three runs below alone.
    for (object_t *ob : {main_ob, callee})
        for (uint32_t i = 0; i < ob->prog->num_functions_defined; i++)
            ob->prog->function_table[i].calls = 0;
    // The statistics are global counters that may already have grown, so the test keeps their
    // present values and works with the differences. The local hits hides the fixture's hits() in
    // this body.
    uint32_t lookups = apply_low_call_others, hits = apply_low_cache_hits,
             used = apply_low_slots_used, collisions = apply_low_collisions;
    std::string got;
    // The figures are running totals, not counts for each run. budget_calls adds one miss, from 8
    // to 9, although it also calls add, which the first run has already looked up. The second run
    // of calls adds no miss: its 19 lookups, from 21 to 40, are the 19 hits from 12 to 31.
    for (const char *fun : {"calls", "budget_calls", "calls"}) {
        run_main(fun);
        // A miss raises one of two counters, so their growth is added together. Hits and misses
        // must make up the lookups in each row: 10 + 8 = 18, 12 + 9 = 21 and 31 + 9 = 40.
        got += std::string(fun) + ": lookups " + std::to_string(apply_low_call_others - lookups) +
               ", hits " + std::to_string(apply_low_cache_hits - hits) + ", misses " +
               std::to_string(apply_low_slots_used - used + apply_low_collisions - collisions) +
               "\n";
    }
    std::vector<std::string> counts;
    for (object_t *ob : {main_ob, callee})
        for (uint32_t i = 0; i < ob->prog->num_functions_defined; i++) {
            const function_t &f = ob->prog->function_table[i];
            // Functions that did not run are left out. guarded is one of them: calls() asks for
            // it, but it is protected, so the call gives 0 without entering it.
            if (f.calls) counts.push_back(std::string(f.name) + " " + std::to_string(f.calls) + "\n");
        }
    // Sorting makes the text independent of the order of the functions in each table and of which
    // program they belong to.
    std::sort(counts.begin(), counts.end());
    for (const std::string &c : counts)
        got += c;
    // Each run of calls enters add eight times and budget_calls enters it twice: 8 + 2 + 8 = 18.
    // fib(12) takes 465 calls, since a call with n of 2 or more makes two further ones, and fib(3)
    // takes 5, so 465 + 5 + 465 = 935. twice is entered through calls_back, so its 2 shows that
    // calls from the callee back into the main object are counted as well.
    EXPECT_EQ(got, R"--(calls: lookups 18, hits 10, misses 8
budget_calls: lookups 21, hits 12, misses 9
calls: lookups 40, hits 31, misses 9
add 18
budget_calls 1
bump 2
calls 2
calls_back 2
fib 935
gather 4
pair 4
twice 2
)--");
}

// A fatal error in the middle of running code dumps the recent
// instructions up to the one that was running. upper_case is made the
// fault: it raises the fatal error when fatal_inside calls it.
void fatal_efun() {
    // This ends the process, so it leaves no result on the stack for the script. It may be put
    // into the efun table in the child of the death test alone.
    fatal("stop");
}

TEST_F(ExecRecord, AFatalErrorDumpsTheRecentInstructions) {
    // A run of its own first, so that the ring holds the same instructions
    // when the child runs it again. The dump must show the ring as it is
    // after a whole run, less the return that upper_case never reaches
    // (rendered, and as the child prints it: the child of the death test
    // has the same addresses).
    EXPECT_EQ(run_main("fatal_inside"), "\"AB\"");
    // One run takes 45 instructions, so the 60 entries are the last 15 of the first run and all 45
    // of the second. In the child, a third run stops at its 44th instruction, upper_case, and the
    // ring then begins with the last 16 of the second run: the same entries, with one older entry
    // above them.
    EXPECT_EQ(run_main("fatal_inside"), "\"AB\"");
    std::string expected = ring(60);
    // The text ends in a newline, so the search starts one character before it and finds the end
    // of the line above. Erasing from just after that point removes the return and keeps the
    // newline, which leaves 59 lines.
    expected.erase(expected.rfind('\n', expected.size() - 2) + 1);
    EXPECT_EQ(expected, R"--(main+1191:  36        0 loop_incr                 (0)
main+1193:  35          loop_cond_number          (0)
main+1201:   2          efun2                     (0)
main+1205: 125          sizeof                    (2)
main+1206: 100          +                         (2)
main+1207:  16          const1                    (1)
main+1208: 101          subtract                  (2)
main+1209:  99        1 (void)assign_local        (1)
main+1211:  19          break_point               (0)
main+1212:   2 1388396547 efun2                     (0)
main+1217: 101          subtract                  (3)
main+1218:  14       18 short_string              (2)
main+1220:  76          nn_range                  (3)
main+1221: 217          upper_case                (1)
main+1222:  47          return                    (1)
main+1176:  15          const0                    (0)
main+1177:  99        0 (void)assign_local        (1)
main+1179:  22          branch                    (0)
main+1193:  35          loop_cond_number          (0)
main+1182:   2          efun2                     (0)
main+1186: 102          *                         (2)
main+1187:  65        1 local_lvalue              (1)
main+1189:  97          (void)+=                  (2)
main+1190:  19          break_point               (0)
main+1191:  36        0 loop_incr                 (0)
main+1193:  35          loop_cond_number          (0)
main+1182:   2          efun2                     (0)
main+1186: 102          *                         (2)
main+1187:  65        1 local_lvalue              (1)
main+1189:  97          (void)+=                  (2)
main+1190:  19          break_point               (0)
main+1191:  36        0 loop_incr                 (0)
main+1193:  35          loop_cond_number          (0)
main+1182:   2          efun2                     (0)
main+1186: 102          *                         (2)
main+1187:  65        1 local_lvalue              (1)
main+1189:  97          (void)+=                  (2)
main+1190:  19          break_point               (0)
main+1191:  36        0 loop_incr                 (0)
main+1193:  35          loop_cond_number          (0)
main+1182:   2          efun2                     (0)
main+1186: 102          *                         (2)
main+1187:  65        1 local_lvalue              (1)
main+1189:  97          (void)+=                  (2)
main+1190:  19          break_point               (0)
main+1191:  36        0 loop_incr                 (0)
main+1193:  35          loop_cond_number          (0)
main+1201:   2          efun2                     (0)
main+1205: 125          sizeof                    (2)
main+1206: 100          +                         (2)
main+1207:  16          const1                    (1)
main+1208: 101          subtract                  (2)
main+1209:  99        1 (void)assign_local        (1)
main+1211:  19          break_point               (0)
main+1212:   2 1388396547 efun2                     (0)
main+1217: 101          subtract                  (3)
main+1218:  14       18 short_string              (2)
main+1220:  76          nn_range                  (3)
main+1221: 217          upper_case                (1)
)--");
    testing::internal::CaptureStderr();
    // No script code has run since ring(60), so the same entries are printed again, this time with
    // the real addresses, as the child will print them.
    last_instructions();
    std::string raw = testing::internal::GetCapturedStderr();
    // The return is cut off in the same way as above. The heading goes as well, because the
    // pattern for the death test spells it out itself and allows for one entry between it and this
    // text.
    raw.erase(raw.rfind('\n', raw.size() - 2) + 1);
    raw.erase(0, raw.find('\n') + 1); // the heading
    std::string pattern;
    // The entries become part of a regular expression, so signs such as the brackets, * and + in
    // them need a backslash to stand for themselves: "(2)" becomes "\(2\)". Letters and digits
    // stay bare, since a backslash can give them another meaning.
    for (char ch : raw)
        pattern += std::isalnum(static_cast<unsigned char>(ch)) || ch == '\n' || ch == ' ' ||
                           ch == ':' || ch == '_'
                       ? std::string(1, ch)
                       : std::string("\\") + ch;
    // The statement runs in a child process, so the changed table entry does not reach this
    // process or later tests. upper_case is found by its name between EFUN_BASE and EFUN_MAX, so
    // the test depends on no opcode number. In the pattern, (.|\n)* passes over the text before
    // the heading and [^\n]*\n over the one older entry. "--- trace ---" must follow the entries
    // directly, which shows that upper_case is the newest of them.
    EXPECT_DEATH(
        {
            asm_test::EfunTable efuns;
            for (int op = EFUN_BASE; op <= EFUN_MAX; op++)
                if (std::string(query_instr_name(op)) == "upper_case") efuns.set(op, fatal_efun);
            run_main("fatal_inside");
        },
        "FATAL ERROR: stop\n(.|\n)*Recent instruction trace:\n[^\n]*\n" + pattern +
            "--- trace ---");
}

} // namespace
