// Compile time: each run loads a fresh copy of a generated 20,000-line file
// (/gen/big_<run>.c, written by the runner), so every run compiles it.

int run(int k) {
    object ob;

    ob = load_object("/gen/big_" + k);
    return objectp(ob);
}
