// sscanf: tables of input, format, count and the values of the variables
// (a variable that got no value keeps its old one), then the kinds of
// variable it assigns and the error texts.

#define MIN_INT (-2147483647 - 1)
#define KEPT "-" // the old value of every variable of the tables

mixed global_target = "old";

// sscanf with n array items as its variables, each holding KEPT before;
// the count followed by the values afterwards.
mixed *scan(string input, string format, int n) {
    mixed *v = allocate(n, KEPT);
    int r;

    switch (n) {
    case 0: r = sscanf(input, format); break;
    case 1: r = sscanf(input, format, v[0]); break;
    case 2: r = sscanf(input, format, v[0], v[1]); break;
    case 3: r = sscanf(input, format, v[0], v[1], v[2]); break;
    default: error("scan: too many variables\n");
    }
    return ({ r }) + v;
}

// The items, each as %O shows it, on one line (failures show it whole).
string shown(mixed *a) {
    string s = "";
    foreach (mixed x in a)
        s += (s == "" ? "" : ", ") + sprintf("%O", x);
    return s;
}

// Each case is ({ input, format, count, ({ values afterwards }) }); the
// number of values is the number of variables.
void check_scans(string what, mixed *cases) {
    foreach (mixed *c in cases)
        expect_eq(shown(scan(c[0], c[1], sizeof(c[3]))), shown(({ c[2] }) + c[3]),
                  sprintf("%s: sscanf(%O, %O)", what, c[0], c[1]));
}

void literals() {
    check_scans("literal text", ({
        ({ "abc", "abc", 0, ({ }) }),
        ({ "abc", "abc%s", 1, ({ "" }) }), // a final %s may be empty
        ({ "abcdef", "abc%s", 1, ({ "def" }) }),
        ({ "abc", "x%s", 0, ({ KEPT }) }),
        ({ "ab", "abc%s", 0, ({ KEPT }) }), // the input ends inside the literal
        ({ "x  y", "x %s", 1, ({ " y" }) }), // a blank matches exactly one blank
        ({ "xy", "x %s", 0, ({ KEPT }) }),
        ({ "100%", "%d%%", 1, ({ 100 }) }),
        ({ "100x", "%d%%%s", 1, ({ 100, KEPT }) }),
        ({ "50% off", "%d%% %s", 2, ({ 50, "off" }) }),
        ({ "abc", "x%", 0, ({ }) }), // the scan ends before the bad format end
    }));
}

void leftovers() {
    check_scans("leftover input", ({
        ({ "12 rest", "%d", 2, ({ 12, " rest" }) }),
        ({ "12 rest", "%d", 1, ({ 12 }) }),
        ({ "12", "%d", 1, ({ 12, KEPT }) }), // nothing left: no value
        ({ "a,b;zz", "%s,%s;", 3, ({ "a", "b", "zz" }) }),
        ({ "ab", "a", 1, ({ "b" }) }),
    }));
}

void numbers() {
    check_scans("%d and %x", ({
        ({ "42", "%d", 1, ({ 42 }) }),
        ({ "  -42x", "%d%s", 2, ({ -42, "x" }) }), // white space and a sign
        ({ "+7", "%d", 1, ({ 7 }) }),
        ({ "x", "%d", 0, ({ KEPT }) }),
        ({ "-", "%d", 0, ({ KEPT }) }),
        ({ "", "%d", 0, ({ KEPT }) }),
        ({ "1 2", "%d %d", 2, ({ 1, 2 }) }),
        ({ "2147483647", "%d", 1, ({ 2147483647 }) }),
        ({ "99999999999", "%d", 1, ({ 2147483647 }) }), // clamped to 32 bits
        ({ "-99999999999", "%d", 1, ({ MIN_INT }) }),
        ({ "1f", "%x", 1, ({ 31 }) }),
        ({ "0x1F", "%x", 1, ({ 31 }) }),
        ({ "-0x10", "%x", 1, ({ -16 }) }),
        ({ "7fffffff", "%x", 1, ({ 2147483647 }) }),
        ({ "ffffffff", "%x", 1, ({ 2147483647 }) }),
        ({ "-80000001", "%x", 1, ({ MIN_INT }) }),
        ({ "0xg", "%x%s", 2, ({ 0, "xg" }) }),
        ({ "g", "%x", 0, ({ KEPT }) }),
    }));
}

void floats() {
    check_scans("%f", ({
        ({ "1.5", "%f", 1, ({ 1.5 }) }),
        ({ "1e5", "%f%s", 2, ({ 1.0, "e5" }) }), // no exponents
        ({ ".5", "%f", 1, ({ 0.5 }) }),
        ({ "-2.25", "%f", 1, ({ -2.25 }) }),
        ({ " +3", "%f", 1, ({ 3.0 }) }),
        ({ "5.", "%f%s", 2, ({ 5.0, "" }) }), // the "." is read
        ({ "1.2.3", "%f%s", 2, ({ 1.2, ".3" }) }),
        ({ "-", "%f", 0, ({ KEPT }) }),
        ({ ".", "%f", 0, ({ KEPT }) }),
        ({ "- 1", "%f", 0, ({ KEPT }) }), // no blank after the sign
        ({ "inf", "%f", 0, ({ KEPT }) }),
    }));
}

void strings() {
    check_scans("%s before literal text", ({
        ({ "key=value", "%s=%s", 2, ({ "key", "value" }) }),
        ({ "a=b=c", "%s=%s", 2, ({ "a", "b=c" }) }), // the first occurrence
        ({ "=x", "%s=%s", 2, ({ "", "x" }) }),
        ({ "abc", "%s=%s", 0, ({ KEPT, KEPT }) }), // never found: not counted
        ({ "a, b", "%s, %s", 2, ({ "a", "b" }) }),
        ({ "a,b", "%s, %s", 0, ({ KEPT, KEPT }) }),
        ({ "a b c", "%*s %s", 2, ({ "b c" }) }),
    }));
    check_scans("%s before another directive", ({
        ({ "abc-12", "%s%d", 2, ({ "abc-", 12 }) }), // the sign stays with the text
        ({ "abc", "%s%d", 1, ({ "abc", KEPT }) }),
        ({ "12", "%s%d", 2, ({ "", 12 }) }),
        ({ "ab12cd", "%s%*d%s", 3, ({ "ab", "cd" }) }),
        ({ "ab12", "%*s%d", 2, ({ 12 }) }),
        ({ "a=0x1f", "%s%x", 2, ({ "a=", 31 }) }),
        ({ "a=1f", "%s%x", 1, ({ "a=1f", KEPT }) }), // only a number written with 0x
        ({ "10x1f", "%s%x", 2, ({ "1", 31 }) }),
        // A "0" that does not start "0x" is passed over with the character
        // after it, here the "0" that would.
        ({ "100x1f", "%s%x", 1, ({ "100x1f", KEPT }) }),
        ({ "x1.5y", "%s%f%s", 3, ({ "x", 1.5, "y" }) }),
        ({ "x.5", "%s%f", 2, ({ "x", 0.5 }) }),
        ({ "a.b1", "%s%f", 2, ({ "a.b", 1.0 }) }), // a "." needs a digit after it
        ({ "ab%cd", "%s%%%s", 3, ({ "ab", "cd" }) }), // the "%" counts too
        ({ "abcd", "%s%%", 1, ({ "abcd" }) }),
    }));
}

void suppressed() {
    check_scans("%*", ({
        ({ "12 34", "%*d %d", 2, ({ 34 }) }), // suppressed conversions count
        ({ "5", "%*d", 1, ({ }) }),
        ({ "x", "%*d", 0, ({ }) }),
        ({ "1.5 x", "%*f %s", 2, ({ "x" }) }),
        ({ "ab", "%*s", 1, ({ }) }),
        ({ "ab:cd", "%*s:%s", 2, ({ "cd" }) }),
    }));
}

void regular_expressions() {
    check_scans("%(re)", ({
        ({ "abc123", "%([a-z]+)%d", 2, ({ "abc", 123 }) }),
        ({ "123abc", "%([a-z]+)%s", 0, ({ KEPT, KEPT }) }), // must match where the scan is
        ({ "abc", "%(x*)%s", 2, ({ "", "abc" }) }),
        ({ "aXb", "%((a|b)X)%s", 2, ({ "aX", "b" }) }), // nested parentheses
        ({ "a)b", "%(a\\))%s", 2, ({ "a)", "b" }) }), // an escaped parenthesis
        ({ "abc", "%*([a-z])%s", 2, ({ "bc" }) }),
        ({ "ab", "a%(^b)", 1, ({ "b" }) }), // "^" is where the scan is
    }));
    check_scans("%s before %(re)", ({
        ({ "123abc", "%s%([a-z]+)", 2, ({ "123", "abc" }) }),
        ({ "123abc!", "%s%([a-z]+)%s", 3, ({ "123", "abc", "!" }) }),
        ({ "123", "%s%([a-z]+)", 1, ({ "123", KEPT }) }),
        ({ "12ab", "%*s%([a-z]+)", 2, ({ "ab" }) }),
        ({ "12ab", "%s%*([a-z]+)", 2, ({ "12" }) }),
    }));
}

// Plain locals, a global and an array item, assigned first to last; the
// ones without a value keep theirs.
void targets() {
    int n = 7;
    string s = "old", t = "older";
    mixed *arr = ({ 0, 0 });

    expect_eq(sscanf("5 six", "%d %s", n, s, t), 2, "two of three matched");
    expect_eq(n, 5, "the first variable");
    expect_eq(s, "six", "the second variable");
    expect_eq(t, "older", "the unmatched variable keeps its value");
    expect_eq(sscanf("a:b", "%s:%s", global_target, arr[1]), 2, "a global and an array item");
    expect_eq(global_target, "a", "the global");
    expect_same(arr, ({ 0, "b" }), "the array item");
    expect_eq(sscanf("x", "%d", n), 0, "nothing matched");
    expect_eq(n, 5, "the variable is untouched");
}

void errors() {
    mixed a, b, number = 5;
    mixed *cases = ({
        // format, number of variables, error
        "abc%", 0, "*Format string cannot end in '%' in sscanf()\n",
        "abc%*", 0, "*Format string cannot end in '%' in sscanf()\n",
        "%s%", 2, "*Format string can't end in '%'.\n",
        "%s%*", 1, "*Format string can't end in '%'.\n",
        "%s%s", 2, "*Illegal to have 2 adjacent %s's in format string in sscanf()\n",
        "%d", 0, "*Too few arguments to sscanf()\n",
        "a%s", 0, "*Too few arguments to sscanf()\n",
        "%*s%s", 0, "*Too few arguments to sscanf().\n",
        "%s%d", 1, "*Too few arguments to sscanf().\n",
        "%s%*d", 0, "*Too few arguments to sscanf()\n",
        "%q", 1, "*Bad type : '%q' in sscanf() format string\n",
        "%*q", 0, "*Bad type : '%q' in sscanf() format string\n",
        "%s%q", 2, "*Bad type : '%q' in sscanf() format string\n",
        "%(ab", 1, "*Bad regexp format: '%ab' in sscanf format string\n",
        "%((a)b", 1, "*Bad regexp format: '%(a)b' in sscanf format string\n",
        "%(ab\\", 1, "*Bad regexp format: '%ab\\' in sscanf format string\n",
        "%s%(ab", 2, "*Bad regexp format : '%ab' in sscanf format string\n",
        "%([z-a])", 1, "*invalid [] range\n",
        "%s%(a**)", 2, "*nested *?+\n",
    });
    for (int i = 0; i < sizeof(cases); i += 3)
        expect_eq(catch(scan("abc", cases[i], cases[i + 1])), cases[i + 2],
                  sprintf("the error of %O with %d variables", cases[i], cases[i + 1]));
    expect_eq(catch(sscanf(number, "%d", a)), "*Bad argument 1 to sscanf\nExpected: string Got: 5.\n",
              "an input that is not a string");
    expect_eq(catch(sscanf("5", number, a)), "*Bad argument 2 to sscanf\nExpected: string Got: 5.\n",
              "a format that is not a string");
    a = "kept";
    expect_eq(catch(sscanf("1 2", "%d %s%s", b, a, b)),
              "*Illegal to have 2 adjacent %s's in format string in sscanf()\n",
              "an error after some values");
    expect_eq(a, "kept", "an error assigns nothing");
}

void run() {
    literals();
    leftovers();
    numbers();
    floats();
    strings();
    suppressed();
    regular_expressions();
    targets();
    errors();
}
