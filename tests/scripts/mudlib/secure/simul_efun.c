// The simul_efun object of the script tests: assertion helpers that count
// every check as passed or failed and write out each failure with what was
// expected, and small helpers over arrays and strings.

int passed, failed;
string area;

// The test area whose checks follow (shown with each failure).
void set_area(string name) {
    area = name;
}

void fail_with(string what, mixed got, mixed want) {
    failed++;
    write(sprintf("FAIL %s: %s\n    got:      %O\n    expected: %O\n", area, what, got, want));
}

void expect(mixed cond, string what) {
    if (cond)
        passed++;
    else
        fail_with(what, cond, "a true value");
}

void expect_eq(mixed got, mixed want, string what) {
    if (got == want)
        passed++;
    else
        fail_with(what, got, want);
}

// The same for values compared by their printed form (arrays and mappings
// are otherwise compared by identity).
void expect_same(mixed got, mixed want, string what) {
    if (sprintf("%O", got) == sprintf("%O", want))
        passed++;
    else
        fail_with(what, got, want);
}

// The evaluation budget efuns are the simul_efun object's to grant.
int budget_call(int n) {
    return set_eval_limit(n);
}

// So are privileges.
void privs_call(object ob, mixed privs) {
    set_privs(ob, privs);
}

int failures() {
    return failed;
}

string summary() {
    return passed + " passed, " + failed + " failed";
}

int count(mixed *arr) {
    int n;
    foreach (mixed x in arr)
        n++;
    return n;
}

int contains(mixed *arr, mixed wanted) {
    foreach (mixed x in arr)
        if (x == wanted)
            return 1;
    return 0;
}

string repeat(string s, int n) {
    string r;
    r = "";
    while (n-- > 0)
        r += s;
    return r;
}

// replace_program asked by the simul_efun object itself.
mixed simul_replace_program() {
    return catch(replace_program("/secure/none"));
}
