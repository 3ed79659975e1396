// Appending to strings with +=: the string a variable holds alone grows in
// place; one that others hold too is copied first.

string kept;

void run() {
    string s, t;
    int i;

    s = "";
    for (i = 0; i < 1000; i++)
        s += "ab";
    expect_eq(sizeof(s), 2000, "a thousand appends");
    expect_eq(s[0..3] + s[<2..], "ababab", "their text");

    s = "x" + "y";
    t = s;
    s += "z";
    expect_eq(t, "xy", "a string another variable holds is not changed");
    expect_eq(s, "xyz", "the appending variable gets a new string");
    kept = s;
    s += "!";
    expect_eq(kept, "xyz", "nor one a global holds");

    s = repeat("a", 1000);
    while (sizeof(s) < 100000)
        s += s;
    s += s[0..71989];
    expect_eq(sizeof(s), 199990, "a string built by doubling");
    expect_eq(catch(s += repeat("b", 20)), "*Maximum string length exceeded in concatenation.\n",
              "an append beyond the maximum string length");
    expect_eq(sizeof(s), 199990, "leaves the string as it was");
    s += "0123456789";
    expect_eq(sizeof(s), 200000, "an append up to the maximum");
}
