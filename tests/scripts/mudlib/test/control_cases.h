// Control flow as world code writes it: loops of every kind nested in each
// other, return, break and continue out of inner loops, loops by reference,
// catch inside expressions and argument lists, and spreads. Included twice:
// by /test/control as it stands and by /test/control_optimized under
// "#pragma optimize", which also compares every result with the first.

string global_text;

// Results are compared as %O text, so arrays and nested arrays match by content. Strings keep
// their quotes in that text, which is why the expected value of a shown error has quotes inside
// it.
string show(mixed v) {
    return sprintf("%O", v);
}

// Takes exactly two arguments, so a value lost or left over while the second one is computed would
// show in the array.
mixed *pair(mixed a, mixed b) {
    return ({ a, b });
}

// Returns whatever it was passed, in order, and ({ }) for no arguments. The catch and spread cases
// use it to see exactly how many arguments arrived.
mixed *all_args(mixed *args...) {
    return args;
}

// ==== Loops inside loops ====

mixed *array_in_array() {
    mixed *r = ({ });
    foreach (string x in ({ "a", "b" }))
        foreach (int y in ({ 1, 2 }))
            r += ({ x + y });
    return r;
}

// The one-entry mapping is walked once for each string, giving "a1:10" and then "b1:10".
mixed *mapping_in_array() {
    mixed *r = ({ });
    foreach (string x in ({ "a", "b" }))
        foreach (int k, int v in ([ 1: 10 ]))
            r += ({ x + k + ":" + v });
    return r;
}

mixed *array_in_mapping() {
    mixed *r = ({ });
    foreach (string k, int v in ([ "k": 5 ]))
        foreach (int y in ({ 1, 2, 3 }))
            r += ({ k + (v * y) });
    return r;
}

int mapping_in_mapping() {
    int sum;
    mapping m = ([ 1: 2, 3: 4, 5: 6 ]);
    // Both loops walk the same mapping at once. The sum is (1 + 3 + 5) * (2 + 4 + 6) = 108 in
    // whatever order the keys come.
    foreach (int k, int v in m)
        foreach (int k2, int v2 in m)
            sum += k * v2;
    return sum;
}

mixed *string_in_array() {
    mixed *r = ({ });
    // The empty string in the middle gives the inner loop no passes, and the outer loop must still
    // go on to "c".
    foreach (string s in ({ "ab", "", "c" }))
        foreach (int c in s)
            r += ({ c });
    return r;
}

mixed *array_in_string() {
    mixed *r = ({ });
    foreach (int c in "xy")
        foreach (int n in ({ 1, 2 }))
            r += ({ c + n });
    return r;
}

// The differences show which loop is the outer one: 'a' gives 2, 3, 4 and then 'b' gives 1, 2, 3.
mixed *string_in_string() {
    mixed *r = ({ });
    foreach (int a in "ab")
        foreach (int b in "cde")
            r += ({ b - a });
    return r;
}

mixed *mapping_in_string() {
    mixed *r = ({ });
    foreach (int c in "ab")
        foreach (string k, int v in ([ "z": 1 ]))
            r += ({ c + v });
    return r;
}

int three_deep() {
    int n;
    // The values of a sum to 3, those of v to 6, and "xy" repeats each product twice: 3 * 6 * 2 =
    // 36.
    foreach (int a in ({ 1, 2 }))
        foreach (string k, int v in ([ "a": 1, "b": 2, "c": 3 ]))
            foreach (int c in "xy")
                n += a * v;
    return n;
}

// Only n++ may count, giving 3. One stray pass through an empty container would add 100 and be
// plain in the result.
int empty_inner_loops() {
    int n;
    foreach (int x in ({ 1, 2, 3 })) {
        n++;
        foreach (mixed y in ({ }))
            n += 100;
        foreach (int c in "")
            n += 100;
        foreach (mixed k, mixed v in ([ ]))
            n += 100;
    }
    return n;
}

mixed *foreach_in_for() {
    mixed *r = ({ });
    for (int i = 0; i < 3; i++)
        foreach (int x in ({ 10, 20 }))
            r += ({ i + x });
    return r;
}

// Many passes: a loop state left behind would overflow the stack.
int foreach_in_long_for() {
    int n;
    for (int i = 0; i < 2000; i++)
        foreach (int x in ({ 1 }))
            n += x;
    return n;
}

int foreach_in_while() {
    int i, n;
    // Each pass adds 1 + 2 from the mapping and 0 + 1 from "ab", so 500 passes give 2000.
    while (i < 500) {
        foreach (string k, int v in ([ "a": 1, "b": 2 ]))
            n += v;
        foreach (int c in "ab")
            n += c - 'a';
        i++;
    }
    return n;
}

mixed *foreach_in_do() {
    mixed *r = ({ });
    int i = 3;
    // The body runs before --i is tested, so it sees i as 3, 2 and 1 and stops when i reaches 0.
    do
        foreach (int c in "q")
            r += ({ c + i });
    while (--i);
    return r;
}

mixed *for_in_foreach() {
    mixed *r = ({ });
    // The inner bound is the outer variable, so the passes grow: 10, then 20 and 21, then 30, 31
    // and 32.
    foreach (int x in ({ 1, 2, 3 }))
        for (int i = 0; i < x; i++)
            r += ({ x * 10 + i });
    return r;
}

mixed *while_in_foreach_mapping() {
    mixed *r = ({ });
    foreach (string k, int v in ([ "w": 3 ])) {
        int i = v;
        // The test uses the value before the decrement, so the body sees 2, 1 and 0 for a start of
        // 3.
        while (i--)
            r += ({ k + i });
    }
    return r;
}

int do_in_foreach_string() {
    int n;
    foreach (int c in "abc") {
        int i = 0;
        do {
            n += c;
            i++;
        } while (i < 2);
    }
    return n;
}

// ==== Loops by reference ====

mixed *ref_array_in_array() {
    mixed *rows = ({ ({ 1, 2 }), ({ 3 }), ({ }) });
    // row is a plain loop variable, but it holds the same array as the element of rows, so writes
    // through x show up in rows. The empty row has no passes and stays ({ }).
    foreach (mixed *row in rows)
        foreach (int ref x in row)
            x *= 10;
    return rows;
}

mixed *ref_array_in_ref_array() {
    mixed *rows = ({ ({ 1 }), ({ 2, 3 }) });
    foreach (mixed ref row in rows) {
        foreach (int ref x in row)
            x++;
        // += makes a longer array and stores it in row. It reaches rows only because row is itself
        // a reference: ({ 1 }) becomes ({ 2 }) in the inner loop and ({ 2, 0 }) here.
        row += ({ 0 });
    }
    return rows;
}

mixed *ref_values_in_array() {
    mapping m = ([ "a": 1, "b": 2 ]);
    // Three passes over the same mapping add 1 + 2 + 3 = 6 to each value, so 1 and 2 become 7 and
    // 8.
    foreach (int n in ({ 1, 2, 3 }))
        foreach (string k, int ref v in m)
            v += n;
    return ({ m["a"], m["b"] });
}

mixed *ref_array_in_mapping() {
    mixed *a = ({ 1, 2 });
    // Each element gains 5 + 7 = 12 in either order of the keys, so 1 and 2 become 13 and 14.
    foreach (string k, int v in ([ "x": 5, "y": 7 ]))
        foreach (int ref x in a)
            x += v;
    return a;
}

string ref_string() {
    string s = "ab" + "c";
    foreach (int ref c in s)
        c = c + 1;
    return s;
}

string ref_string_in_array() {
    string s = "ab" + "c";
    // The second pass starts from the string the first one changed: "abc" becomes "bcd" and then
    // "def".
    foreach (int i in ({ 1, 2 }))
        foreach (int ref c in s)
            c = c + i;
    return s;
}

// A constant text and a second holder of the text: only the loop's
// variable changes.
mixed *ref_string_shared() {
    string s = "abc", t = s;
    foreach (int ref c in s)
        c = 'x';
    // The literal is read again here, so a write that had reached the constant text itself would
    // show as the third element.
    return ({ s, t, "abc" });
}

mixed *ref_string_in_ref_string() {
    string s = "ab", t = "xy";
    // Each character of s is raised once for each of the two characters of t, and t is walked in
    // full twice. So "ab" becomes "cd" and "xy" becomes "vw".
    foreach (int ref c in s)
        foreach (int ref d in t) {
            d = d - 1;
            c = c + 1;
        }
    return ({ s, t });
}

string ref_string_global() {
    // Set on every call, because a case may be evaluated more than once in the same object and
    // would otherwise start from "MNO".
    global_text = "mno";
    foreach (int ref c in global_text)
        c = c - 'a' + 'A';
    return global_text;
}

// Changes the caller's string in place, so the argument must be passed with ref. Characters
// outside a to z are left alone, which keeps the ", " of "up, up".
void shout(string ref s) {
    foreach (int ref c in s)
        if (c >= 'a' && c <= 'z')
            c = c - 'a' + 'A';
}

string ref_string_through_reference() {
    string s = "up, " + "up";
    shout(ref s);
    return s;
}

// c refers to one character of a string, so its value is a number and the foreach over it must
// raise an error. The catch hands that error's text back as the result.
string loop_over_character(int ref c) {
    return catch {
        foreach (int ref x in c)
            x = 0;
    };
}

// Loops by reference over variables that hold no container.
mixed *ref_loops_over_no_container() {
    string s = "abc";
    int n = 5;
    // s[1] is 'b', hence the 98 in the first expected message. s is listed after that call to show
    // that the failed loop left it as "abc"; the last element tries the same with a plain int
    // variable.
    return ({ loop_over_character(ref s[1]), s, catch {
                  foreach (int ref x in n)
                      x = 0;
              } });
}

// ==== Leaving inner loops ====

mixed find_in(mixed *a, mixed *b) {
    // Returns straight out of both loops with the first element of a that also occurs in b, or 0
    // when there is none. A matching 0 looks the same as no match.
    foreach (mixed x in a)
        foreach (mixed y in b)
            if (x == y)
                return x;
    return 0;
}

string find_char(string s, int want) {
    // "no" is searched first, so a match in s returns during the outer loop's second pass, after
    // one inner loop has already run to its end.
    foreach (string w in ({ "no", s }))
        foreach (int c in w)
            if (c == want)
                return w;
    return "none";
}

string find_value(mapping m, int want) {
    foreach (string name in ({ "x", "y" }))
        foreach (string k, int v in m)
            if (v == want && name == "y")
                return name + k;
    return "none";
}

int return_from_for_in_foreach() {
    foreach (int x in ({ 5, 6 }))
        for (int i = 0; i < 10; i++)
            if (i == x)
                return x * 100 + i;
    return -1;
}

int return_from_foreach_in_while() {
    int i;
    // Only the return ends this loop. It fires on the third pass at 'b', with two full inner loops
    // already done: 3 * 1000 + 98 = 3098.
    while (1) {
        i++;
        foreach (int c in "abc")
            if (i == 3 && c == 'b')
                return i * 1000 + c;
    }
    return -1;
}

int return_by_reference() {
    mixed *a = ({ 1, 2, 3 });
    foreach (int ref x in a)
        foreach (int y in ({ 7 }))
            if (x == 2)
                return x + y;
    return 0;
}

mixed return_mapping_value_by_reference() {
    mapping m = ([ "a": 1, "b": 2 ]);
    foreach (string k, int ref v in m)
        if (k == "b")
            return ({ k, v *= 10, m["b"] });
    return 0;
}

int return_character_by_reference() {
    string s = "xyz" + "";
    foreach (int ref c in s)
        if (c == 'y')
            return c++;
    return 0;
}

// The loops of the called function end with its return: the mapping it
// looped over by reference is unlocked and the statement checks are on.
mixed *after_returns_by_reference() {
    mapping m = ([ 1: 1 ]);
    mixed r = return_mapping_value_by_reference();
    int z;
    for (int i = 0; i < 3; i++)
        r += ({ return_character_by_reference() });
    // Adds the keys 2 to 39 to the one already there, so sizeof(m) must be 39.
    for (int i = 2; i < 40; i++)
        m[i] = i;
    // A catch without an error gives 0, which the empty string in front turns into "0".
    return r + ({ sizeof(m), "" + catch { z = 1; } });
}

mixed *returns_from_inner_loops() {
    return ({ find_in(({ 1, 2, 3 }), ({ 3 })), find_in(({ 1 }), ({ 2 })),
              find_char("yes", 'e'), find_char("yes", 'q'),
              find_value(([ "k": 4 ]), 4), return_from_for_in_foreach(),
              return_from_foreach_in_while(), return_by_reference() });
}

mixed *break_inner() {
    mixed *r = ({ });
    foreach (int x in ({ 1, 2, 3 })) {
        // break ends only this loop, as the -x after it proves. For x = 1 the result is 11 and
        // then -1; for x = 3 the loop runs out without a break.
        foreach (int y in ({ 1, 2, 3 })) {
            if (y > x)
                break;
            r += ({ x * 10 + y });
        }
        r += ({ -x });
    }
    return r;
}

mixed *continue_inner() {
    mixed *r = ({ });
    foreach (string k, int v in ([ "only": 1 ]))
        foreach (int c in "abc") {
            // Skips only 'b' and stays in the inner loop, leaving 'a' + 1 and 'c' + 1.
            if (c == 'b')
                continue;
            r += ({ c + v });
        }
    return r;
}

mixed *break_outer_after_inner() {
    mixed *r = ({ });
    foreach (int x in ({ 1, 2, 3, 4 })) {
        foreach (int y in ({ 1, 2 }))
            r += ({ x * y });
        // The inner loop is over by now, so this break belongs to the outer one. 3 and 4 are not
        // visited and the result is 1, 2, 2, 4.
        if (x == 2)
            break;
    }
    return r;
}

mixed *continue_outer_from_inner_block() {
    mixed *r = ({ });
    foreach (int x in ({ 1, 2, 3 })) {
        // A loop by reference over an array that no variable holds. It has to be finished with
        // before the continue below starts the next outer pass.
        foreach (int ref y in ({ 5 }))
            y = x;
        if (x == 2)
            continue;
        r += ({ x });
    }
    return r;
}

mixed *break_in_for_in_foreach() {
    mixed *r = ({ });
    // The for has no condition, so the break is its only way out: x = 1 gives 0, and x = 2 gives 0
    // and 1.
    foreach (int x in ({ 1, 2 }))
        for (int i = 0;; i++) {
            if (i == x)
                break;
            r += ({ i });
        }
    return r;
}

mixed *break_foreach_in_while() {
    mixed *r = ({ });
    int i;
    while (i < 3) {
        i++;
        // Leaves at 'c' on each of the three passes of the while, with a string loop unfinished
        // each time. 'd' is never reached.
        foreach (int c in "abcd") {
            if (c == 'c')
                break;
            r += ({ c + i });
        }
    }
    return r;
}

mixed *switch_in_foreach() {
    mixed *r = ({ });
    foreach (int x in ({ 1, 2, 3, 4 })) {
        // continue inside the switch acts on the foreach, so 2 adds nothing at all. break leaves
        // only the switch, so 4 still adds -4 below.
        switch (x) {
        case 2:
            continue;
        case 4:
            break;
        default:
            r += ({ x });
        }
        r += ({ -x });
    }
    return r;
}

mixed *foreach_in_switch() {
    mixed *r = ({ });
    switch ("go") {
    case "go":
        // The reverse nesting: the break at 2 ends the foreach but not the case, so "after" is
        // still added.
        foreach (int x in ({ 1, 2, 3 })) {
            if (x == 2)
                break;
            r += ({ x });
        }
        r += ({ "after" });
        break;
    }
    return r;
}

// ==== catch inside expressions ====

string catch_operand() {
    int x;
    // Without an error the catch is worth 0, and adding it to a string gives "result: 0\n".
    return "result: " + catch { x = 1; } + "\n";
}

string caught_error_operand() {
    int z;
    return "got " + catch { z = 1 / z; };
}

mixed *catch_argument() {
    int z;
    // "name" is already evaluated when the division fails. Unwinding the error must leave it in
    // place as the first argument.
    return pair("name", catch { z = 10 / z; });
}

mixed *catch_arguments_of_varargs() {
    int z;
    // The arguments depend on their order: z++ makes z 1, so 1 / z succeeds and leaves it 1, and
    // then 5 / (z - 1) divides by zero.
    return all_args(1, catch { z++; }, catch(z = 1 / z), catch { z = 5 / (z - 1); }, 5);
}

mixed *catch_elements() {
    int z;
    return ({ 1, catch { z = 1; }, catch(z = 2 / (z - 1)), 3 });
}

mixed *catch_in_loop_operand() {
    mixed *r = ({ });
    foreach (int x in ({ 0, 5, 0 }))
        r += ({ "x" + catch { x = 10 / x; } + x });
    return r;
}

string nested_catch_operands() {
    int z;
    string inner;
    // The inner catch stops its own error and lets the block continue. z is still 0, so the next
    // division fails too, and the outer catch reports that one. inner keeps the text it was given
    // before the second error.
    string outer = "a" + catch {
        inner = "b" + catch { z = 1 / z; };
        z = 2 / z;
    };
    return outer + "|" + inner;
}

int loops_inside_catch_operand() {
    int total;
    string s = "n=" + catch {
        foreach (int x in ({ 1, 2 }))
            foreach (int y in ({ 3, 4 }))
                total += x * y;
    };
    // The text doubles as a check that the catch saw no error. The total is (1 + 2) * (3 + 4) =
    // 21.
    return s == "n=0" ? total : -1;
}

int return_from_catch_in_foreach() {
    // The return leaves the whole function, not just the catch block. The first pass ends its
    // catch normally and the second returns 2 * 7 = 14.
    foreach (int x in ({ 1, 2, 3 }))
        catch {
            if (x == 2)
                return x * 7;
        };
    return 0;
}

string return_from_catch_operand() {
    // The return drops the addition in progress, so the result is "early 5" without the "v" in
    // front.
    return "v" + catch {
        foreach (int x in ({ 4, 5 }))
            if (x == 5)
                return "early " + x;
    };
}

mixed *catch_of_sprintf_argument() {
    int z;
    // The catch runs before z is read as the next argument, hence "0|1". The second catch then
    // divides 1 by 0.
    return ({ sprintf("%s|%d", "" + catch { z = 1; }, z), show(catch { z = z / 0; }) });
}

// ==== Spreads ====

mixed *spread_arguments() {
    mixed *a = ({ 1, 2 });
    // An empty spread adds no argument, and the same array may be spread twice: 1, 2, 3, 1, 2.
    return all_args(a..., 3, ({ })..., a...);
}

// A spread that an error interrupts leaves nothing behind for the next
// call, efun call or aggregate.
mixed *spread_after_error() {
    mixed x = 5, y;
    // The first spread has already supplied three values when x, a plain 5, is refused. The calls
    // and arrays after it would show a wrong count if those three still counted.
    string err = catch(y = ({ ({ 1, 2, 3 })..., x... }));
    y = ({ 1 });
    return ({ err, y, all_args(7, 8), pair(9, 10), sizeof(({ 4, 5 })) });
}

mixed *spread_error_in_call() {
    mixed bad = "not an array";
    string err = catch(all_args(({ 1, 2, 3, 4 })..., bad...));
    // The call with no arguments is the sharpest check here: it must give ({ }) even though four
    // values had been spread before the error.
    return ({ err, all_args(), ({ }), all_args(6) });
}

// ==== Function pointer parameters ====

mixed *high_parameters() {
    // allocate calls the function with each index, so the array holds 1 to 256 and element n - 1
    // arrives as parameter $n.
    mixed *args = allocate(256, (: $1 + 1 :));
    int x = 1000;
    // $255 is 255 and $(x) brings in the local 1000, giving 1255. In the last call only one
    // argument is passed, so $256 is 0.
    return ({ evaluate((: $256 :), args...), evaluate((: $255 + $(x) :), args[0..254]...),
              evaluate((: $1 :), args...), evaluate((: $256 :), 5) });
}

// ==== The table ====

// name, function, expected result
mixed *cases() {
    // The names are also the keys of results(), so each must be unique or one case would overwrite
    // another there. The function pointers run the code of the object that built the table.
    return ({
        ({ "array in array", (: array_in_array :), ({ "a1", "a2", "b1", "b2" }) }),
        ({ "mapping in array", (: mapping_in_array :), ({ "a1:10", "b1:10" }) }),
        ({ "array in mapping", (: array_in_mapping :), ({ "k5", "k10", "k15" }) }),
        ({ "mapping in mapping", (: mapping_in_mapping :), 108 }),
        ({ "string in array", (: string_in_array :), ({ 'a', 'b', 'c' }) }),
        ({ "array in string", (: array_in_string :), ({ 'x' + 1, 'x' + 2, 'y' + 1, 'y' + 2 }) }),
        ({ "string in string", (: string_in_string :), ({ 2, 3, 4, 1, 2, 3 }) }),
        ({ "mapping in string", (: mapping_in_string :), ({ 'a' + 1, 'b' + 1 }) }),
        ({ "three loops deep", (: three_deep :), 36 }),
        ({ "empty inner loops", (: empty_inner_loops :), 3 }),
        ({ "foreach in for", (: foreach_in_for :), ({ 10, 20, 11, 21, 12, 22 }) }),
        ({ "foreach in a long for", (: foreach_in_long_for :), 2000 }),
        ({ "foreach in while", (: foreach_in_while :), 2000 }),
        ({ "foreach in do", (: foreach_in_do :), ({ 'q' + 3, 'q' + 2, 'q' + 1 }) }),
        ({ "for in foreach", (: for_in_foreach :), ({ 10, 20, 21, 30, 31, 32 }) }),
        ({ "while in foreach over a mapping", (: while_in_foreach_mapping :),
           ({ "w2", "w1", "w0" }) }),
        ({ "do in foreach over a string", (: do_in_foreach_string :),
           2 * ('a' + 'b' + 'c') }),
        ({ "by reference in an array loop", (: ref_array_in_array :),
           ({ ({ 10, 20 }), ({ 30 }), ({ }) }) }),
        ({ "by reference in a loop by reference", (: ref_array_in_ref_array :),
           ({ ({ 2, 0 }), ({ 3, 4, 0 }) }) }),
        ({ "mapping values by reference in an array loop", (: ref_values_in_array :),
           ({ 7, 8 }) }),
        ({ "by reference in a mapping loop", (: ref_array_in_mapping :), ({ 13, 14 }) }),
        ({ "a string by reference", (: ref_string :), "bcd" }),
        ({ "a string by reference in an array loop", (: ref_string_in_array :), "def" }),
        ({ "a shared string by reference", (: ref_string_shared :),
           ({ "xxx", "abc", "abc" }) }),
        ({ "a string by reference in a string loop by reference",
           (: ref_string_in_ref_string :), ({ "cd", "vw" }) }),
        ({ "a global string by reference", (: ref_string_global :), "MNO" }),
        ({ "a string reached through a reference", (: ref_string_through_reference :),
           "UP, UP" }),
        ({ "loops by reference over no container", (: ref_loops_over_no_container :),
           ({ "*Bad argument 2 to foreach\nExpected: string or array Got: 98.\n", "abc",
              "*Bad argument 2 to foreach\nExpected: string or array Got: 5.\n" }) }),
        ({ "return from inner loops", (: returns_from_inner_loops :),
           ({ 3, 0, "yes", "none", "yk", 505, 3098, 9 }) }),
        ({ "return of values reached by reference", (: after_returns_by_reference :),
           ({ "b", 20, 20, 'y', 'y', 'y', 39, "0" }) }),
        ({ "break out of an inner loop", (: break_inner :),
           ({ 11, -1, 21, 22, -2, 31, 32, 33, -3 }) }),
        ({ "continue in an inner loop", (: continue_inner :), ({ 'a' + 1, 'c' + 1 }) }),
        ({ "break of the outer loop after an inner one", (: break_outer_after_inner :),
           ({ 1, 2, 2, 4 }) }),
        ({ "continue of the outer loop after an inner one",
           (: continue_outer_from_inner_block :), ({ 1, 3 }) }),
        ({ "break out of a for in a foreach", (: break_in_for_in_foreach :), ({ 0, 0, 1 }) }),
        ({ "break out of a foreach in a while", (: break_foreach_in_while :),
           ({ 'a' + 1, 'b' + 1, 'a' + 2, 'b' + 2, 'a' + 3, 'b' + 3 }) }),
        ({ "switch in foreach", (: switch_in_foreach :), ({ 1, -1, 3, -3, -4 }) }),
        ({ "foreach in switch", (: foreach_in_switch :), ({ 1, "after" }) }),
        ({ "catch as an operand", (: catch_operand :), "result: 0\n" }),
        ({ "a caught error as an operand", (: caught_error_operand :),
           "got *Division by zero\n" }),
        ({ "catch as an argument", (: catch_argument :), ({ "name", "*Division by zero\n" }) }),
        ({ "catches as arguments of a varargs function", (: catch_arguments_of_varargs :),
           ({ 1, 0, 0, "*Division by zero\n", 5 }) }),
        ({ "catches as array elements", (: catch_elements :),
           ({ 1, 0, "*Division by zero\n", 3 }) }),
        ({ "catch as an operand in a loop", (: catch_in_loop_operand :),
           ({ "x*Division by zero\n0", "x02", "x*Division by zero\n0" }) }),
        ({ "nested catches as operands", (: nested_catch_operands :),
           "a*Division by zero\n|b*Division by zero\n" }),
        ({ "loops inside a catch operand", (: loops_inside_catch_operand :), 21 }),
        ({ "return from a catch in a foreach", (: return_from_catch_in_foreach :), 14 }),
        ({ "return from a catch operand", (: return_from_catch_operand :), "early 5" }),
        ({ "catches as efun arguments", (: catch_of_sprintf_argument :),
           ({ "0|1", "\"*Division by zero\n\"" }) }),
        ({ "parameters up to $256", (: high_parameters :), ({ 256, 1255, 1, 0 }) }),
        ({ "spread arguments", (: spread_arguments :), ({ 1, 2, 3, 1, 2 }) }),
        ({ "an aggregate after an interrupted spread", (: spread_after_error :),
           ({ "*Item being expanded with ... is not an array\n", ({ 1 }), ({ 7, 8 }),
              ({ 9, 10 }), 2 }) }),
        ({ "calls after an interrupted spread", (: spread_error_in_call :),
           ({ "*Item being expanded with ... is not an array\n", ({ }), ({ }), ({ 6 }) }) }),
    });
}

// Every case's result by name (printed).
mapping results() {
    // Stores text rather than values, so another object can compare its own results with these by
    // plain string equality.
    mapping r = ([ ]);
    foreach (mixed *c in cases())
        r[c[0]] = show(evaluate(c[1]));
    return r;
}

// A for loop: with a foreach running here the statement-end stack checks
// inside the cases would be off.
void check_cases() {
    // The expected value goes through show() as well, so both sides are text and the row's name
    // labels the check.
    mixed *all = cases();
    for (int i = 0; i < sizeof(all); i++)
        expect_eq(show(evaluate(all[i][1])), show(all[i][2]), all[i][0]);
}
