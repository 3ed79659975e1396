// Inheritance three deep: parents load first, initialisers run parents
// first, calls go down the chain, function_exists names the defining file.

void run() {
    object top, sibling;

    // Holds just as long as nothing has loaded the chain before. introspection.c loads
    // /test/inh/top too, so it cannot come first in the same driver run.
    expect_eq(find_object("/test/inh/base"), 0, "the parents are not loaded yet");
    top = load_object("/test/inh/top");
    expect(top, "the child loads");
    expect(find_object("/test/inh/mid") && find_object("/test/inh/base"),
           "loading the child loaded both parents first");
    // Each initialiser calls note(), which appends to the one trail in the child. The trail must
    // be set to "" before that, which is why the parents' initialisers go first.
    expect_eq(top->query_trail(), "base;mid;top;", "initialisers run the parents' first");
    // Loading a parent runs its initialisers on its own variables, so the marks of mid and top are
    // not in its trail.
    expect_eq(find_object("/test/inh/base")->query_trail(), "base;",
              "a parent object has variables of its own");
    expect_eq(top->who(), "top<mid<base", "each level calls the one it inherits");
    expect_eq(top->base_only(), "from base", "a function two levels down");

    expect_eq(function_exists("who", top), "/test/inh/top", "an overriding function");
    expect_eq(function_exists("mid_only", top), "/test/inh/mid", "a function of the middle");
    expect_eq(function_exists("base_only", top), "/test/inh/base", "a function of the bottom");
    expect_eq(function_exists("guarded", top), 0, "a protected function without the flag");
    expect_eq(function_exists("guarded", top, 1), "/test/inh/base", "and with it");
    expect_eq(function_exists("no_such_function", top), 0, "a function nobody defines");
    expect_eq(function_exists("#global_init#", top, 1), 0, "the initialiser is never named");
    // The call gives 0 and raises no error, just like a call to a function that does not exist.
    expect_eq(top->guarded(), 0, "a protected function cannot be called from outside");

    // This child has no who() of its own, so the call starts at mid, and loading it must work with
    // parents that are in memory already.
    sibling = load_object("/test/inh/sibling");
    expect_eq(sibling->who(), "mid<base", "a second child of loaded parents");
}
