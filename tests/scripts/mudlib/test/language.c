// The language as the other areas use it: control flow, strings, arrays,
// mappings, catch, function pointers, locals and globals.

int counter;

int twice(int x) { return 2 * x; }
// The increment comes before the return, so the first call gives 1. The last checks in run count
// on counter still being 0 until then.
int bump() { return ++counter; }

void run() {
    int i, sum;
    string s;
    mixed *a;
    mapping m;
    function f;

    for (i = 0; i < 5; i++)
        sum += i;
    expect_eq(sum, 10, "for loop");
    i = 0;
    while (i < 3)
        i++;
    expect_eq(i, 3, "while loop");
    do
        i--;
    while (i > 0);
    expect_eq(i, 0, "do loop");
    switch ("b") {
    case "a":
        s = "a";
        break;
    case "b":
        s = "b";
        break;
    default:
        s = "default";
    }
    expect_eq(s, "b", "switch on a string");
    // There is no default here and s still holds "b", so a range that failed to match would show
    // up as "b" in the check below.
    switch (7) {
    case 1..5:
        s = "low";
        break;
    case 6..9:
        s = "high";
        break;
    }
    expect_eq(s, "high", "switch on a range");

    s = "abc" + "def";
    expect_eq(s, "abcdef", "string concatenation");
    expect_eq(s[1..2], "bc", "a string range");
    expect_eq(s[0], 'a', "a string index");
    expect_eq("n=" + 3, "n=3", "a string and a number");

    a = ({ 1, "two", ({ 3 }) });
    expect_eq(count(a), 3, "array literal");
    expect_eq(a[1], "two", "array index");
    expect_eq(a[2][0], 3, "nested array");
    a += ({ 4 });
    expect_eq(a[3], 4, "array addition");
    expect_eq(count(a[1..2]), 2, "array range");

    m = ([ "one": 1, "two": 2 ]);
    expect_eq(m["two"], 2, "mapping index");
    expect_eq(m["three"], 0, "a missing key");
    m["three"] = 3;
    expect_eq(m["three"], 3, "mapping assignment");

    // counter is 0 here because nothing in run has called bump yet. Below the bump calls this
    // would be 1 / 2, which raises nothing, and catch would give 0.
    expect_eq(catch(i = 1 / counter), "*Division by zero\n", "catch of a division by zero");
    expect_eq(catch(i = 1), 0, "catch of code that runs");

    f = (: twice :);
    expect_eq(evaluate(f, 21), 42, "a pointer to a local function");
    f = (: $1 + $2 :);
    expect_eq(evaluate(f, 1, 2), 3, "a functional");
    // The calls return 1 and 2, which makes 3 and leaves counter at 2. run never resets counter,
    // so these numbers hold only for the first run of a freshly loaded object.
    expect_eq(bump() + bump(), 3, "calls in order");
    expect_eq(counter, 2, "a global keeps its value");
}
