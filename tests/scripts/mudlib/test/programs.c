// The call machinery as scripts see it: origins, the call stack, the
// inheritance of programs, binding function pointers, and raising errors
// and values.

int counter;

// Arrays compare by their text: == compares them by identity.
string text(mixed v) { return sprintf("%O", v); }

// run() must call this directly: the frames compared below are counted from the probe's stack()
// outward, so one more function in between would shift them.
void origins_and_stack() {
    object p = load_object("/test/pr/probe");
    mixed *s;

    expect_eq(p->my_origin(), "call_other", "origin() in a function called by call_other");
    expect_eq(p->local_origin(), "local", "origin() in a local call");

    s = p->stack(0);
    expect_eq(s[0], "/test/pr/probe.c", "call_stack(0) starts with the running program");
    expect_eq(s[1], "/test/programs.c", "then its caller's");
    expect_eq(sizeof(p->stack(1)), sizeof(s), "one element per level in every form");
    expect_eq(sizeof(p->stack(2)), sizeof(s), "the names too");
    expect_eq(p->stack(1)[0], p, "call_stack(1): the running object");
    expect_eq(p->stack(1)[1], this_object(), "then its caller");
    // Index 0 is the innermost frame. A catch takes a level of its own, so run is at 2, CATCH at 3
    // and the function holding the catch at 4.
    s = p->stack(2);
    expect_eq(text(s[0..3]), text(({ "stack", "origins_and_stack", "run", "CATCH" })),
              "call_stack(2): the function names, a catch frame as CATCH");
    expect_eq(s[4], "call_area", "the function that opened the catch");
    // An origin tells how its own frame was entered: stack() through ->, this function by a plain
    // call in run(), and run() through the runner's call_other.
    s = p->stack(3);
    expect_eq(s[0], "call_other", "call_stack(3): the running function's origin");
    expect_eq(s[1], "local", "its caller's");
    expect_eq(s[2], "call_other", "and so on");
    foreach (int what in ({ -1, 4 }))
        expect_eq(catch(call_stack(what)), "*First argument of call_stack() must be 0, 1, 2, or 3.\n",
                  "call_stack(" + what + ")");
}

void inheritance() {
    object top = load_object("/test/inh/top"), b, twice;

    // Loaded on purpose: inherits() also gives 0 for a file that is not loaded, and then the check
    // on the sibling would prove nothing.
    load_object("/test/inh/sibling");
    expect_eq(inherits("/test/inh/mid", top), 1, "a direct inherit");
    expect_eq(inherits("/test/inh/base", top), 1, "an inherit of an inherit");
    expect_eq(inherits("/test/inh/sibling", top), 0, "a loaded program it does not inherit");
    expect_eq(inherits("/test/inh/base.c", top), 1, "a name with its .c");
    expect_eq(text(inherit_list(top)), text(({ "/test/inh/mid.c" })), "inherit_list: direct ones");
    expect_eq(text(shallow_inherit_list(top)), text(({ "/test/inh/mid.c" })),
              "shallow_inherit_list is the same");
    expect_eq(text(deep_inherit_list(top)), text(({ "/test/inh/mid.c", "/test/inh/base.c" })),
              "deep_inherit_list: all of them");
    expect_eq(sizeof(inherit_list()), 0, "of this object by default: it inherits nothing");
    expect_eq(function_exists("base_only", top), "/test/inh/base",
              "function_exists names the inherited program that defines it");
    expect_eq(function_exists("guarded", top), 0, "a protected function only with the flag");
    expect_eq(function_exists("guarded", top, 1), "/test/inh/base", "with it");

    // Level by level the walk gives b and c, then the a under each; going depth first would give
    // b, a, c, a.
    twice = load_object("/test/pr/twice");
    expect_eq(text(deep_inherit_list(twice)),
              text(({ "/test/pr/b.c", "/test/pr/c.c", "/test/pr/a.c", "/test/pr/a.c" })),
              "breadth first, a program reached along two paths listed twice");

    b = load_object("/test/pr/b");
    expect_eq(inherits("/test/pr/a", b), 1, "inherits while the file is loaded");
    // This destructs the object but not the program b was compiled with. The load further down
    // therefore makes a second program under the same name while b still inherits the old one:
    // hence 2, which is true but not 1.
    destruct(find_object("/test/pr/a"));
    expect_eq(inherits("/test/pr/a", b), 0, "a file that is not loaded gives 0, inherited or not");
    load_object("/test/pr/a");
    expect_eq(inherits("/test/pr/a", b), 2, "a new program of the same name gives 2");
}

void binding() {
    object p = load_object("/test/pr/probe"), q;
    function f = (: $1 * 2 :), g;

    // f uses nothing but its argument, so it can run for another owner: 3 gives 6 from the copy as
    // well.
    g = bind(f, p);
    expect_eq(function_owner(g), p, "bind: the copy belongs to the new owner");
    expect_eq(evaluate(g, 3), 6, "and does the same");
    expect_eq(function_owner(f), this_object(), "the original keeps its owner");
    expect_eq(bind(f, this_object()), f, "binding to its own owner returns the pointer itself");
    expect_eq(function_owner(bind((: sizeof :), p)), p, "an efun pointer can be bound");
    expect_eq(catch(bind((: text :), p)), "*Illegal to rebind a pointer to a local function.\n",
              "a pointer to a local function cannot");
    expect_eq(catch(bind((: counter :), p)),
              "*Illegal to rebind a functional that references globals or local functions.\n",
              "nor a functional that uses a global");

    // A clone, so that the destruct takes away the pointer's owner and leaves the loaded probe in
    // p alone.
    q = clone_object("/test/pr/probe");
    g = q->make_pointer();
    expect_eq(function_owner(g), q, "function_owner of a pointer made elsewhere");
    destruct(q);
    expect_eq(function_owner(g), 0, "and 0 once its owner is gone");
}

void raising() {
    string long = repeat("x", 3000);
    mixed *v = ({ 1 });

    expect_eq(catch(error("boom")), "*boom\n", "error marks the message and ends it");
    expect_eq(catch(error("boom\n")), "*boom\n", "a final newline is not doubled");
    expect_eq(catch(error("")), "*\n", "an empty message");
    // The 2045 characters kept, the leading * and the closing newline add up to 2047.
    expect_eq(strlen(catch(error(long))), 2047, "a long message is cut to 2045 characters");
    // Compared without text(), so an equal copy of the array would not do.
    expect_eq(catch(throw(v)), v, "catch receives the very value thrown");
    expect_eq(catch(throw("text")), "text", "a thrown string is not marked");
}

void run() {
    expect_eq(origin(), "call_other", "the runner calls each area through call_other");
    // This has to precede the call_other, which loads the file; it holds only if nothing has
    // loaded it earlier.
    expect_eq(find_object("/test/pr/fresh"), 0, "a file not loaded yet");
    expect_eq(call_other("/test/pr/fresh", "hello"), "hello from /test/pr/fresh",
              "call_other by name loads the object first");
    origins_and_stack();
    inheritance();
    binding();
    raising();
}
