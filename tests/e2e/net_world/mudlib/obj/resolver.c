// Asks the address server many names and is destructed before the answers
// come: its pending requests must not outlive it for good.

// "N prefix": N requests prefix0 .. prefixN-1; the keys as "first..last".
string ask(string arg) {
    string prefix;
    int n, i, first, last;
    if (sscanf(arg, "%d %s", n, prefix) != 2)
        return "bad";
    for (i = 0; i < n; i++) {
        last = resolve(prefix + i, "answer");
        if (!i)
            first = last;
    }
    return first + ".." + last;
}

void answer(mixed host, mixed addr, mixed key) {
    error("a destructed object's request was answered\n");
}
