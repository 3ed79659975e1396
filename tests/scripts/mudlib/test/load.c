// Loading and finding: name spellings, clone names, missing files, compile
// errors, illegal and over-long paths, the inherit-chain limit, inherit
// errors, valid_object, errors in create, privileges.

void run() {
    object ob;
    string err, long_name, shown;
    int calls;

    // This has to stay ahead of the load below, and no earlier test may have loaded the target, or
    // the lookup would find an object.
    expect_eq(find_object("/test/obj/target"), 0, "find_object does not load");
    ob = load_object("/test/obj/target");
    expect(ob, "load_object loads");
    expect_eq(file_name(ob), "/test/obj/target", "file_name of a blueprint");
    // All of these name one object: the leading slash is optional, repeated slashes collapse, and
    // a trailing .c is dropped even when it is doubled. Both efuns must agree on this, since a
    // spelling known to only one of them could lead to a second copy.
    foreach (string name in ({ "test/obj/target", "/test/obj/target.c", "//test//obj///target",
                               "/test/obj/target.c.c" })) {
        expect_eq(find_object(name), ob, "spelling " + name);
        expect_eq(load_object(name), ob, "loading again: " + name);
    }
    expect_eq(query_privs(ob), "privs:/test/obj/target", "privs_file names the privileges");

    expect_eq(catch(load_object("/test/obj/target#3")), "*Cannot load a clone.\n",
              "a clone name cannot be loaded");
    // A missing file gives 0 without an error, unlike the file below that exists but does not
    // compile.
    expect_eq(load_object("/test/obj/no_such_file"), 0, "a missing file loads nothing");

    expect_eq(catch(load_object("/test/bad/syntax")), "*Error in loading object '/test/bad/syntax'\n",
              "a file that does not compile");
    expect_eq(find_object("/test/bad/syntax"), 0, "leaves no object");
    expect(contains(master()->query_compile_logs(), "/test/bad/syntax.c"),
           "compile errors go to the master's log_error");

    // The path check comes before any look at the file system: the answer is
    // the same whether the file outside the mudlib exists or not, and the
    // master never sees such a path.
    calls = master()->query_compile_object_calls();
    expect_eq(catch(load_object("/../outside")), "*Illegal path name '/../outside.c'.\n",
              "a path out of the mudlib to a file that exists");
    expect_eq(catch(load_object("/../no_such_file")), "*Illegal path name '/../no_such_file.c'.\n",
              "a path out of the mudlib to a file that does not exist");
    expect_eq(catch(load_object("/test/./obj/target")), "*Illegal path name '/test/./obj/target.c'.\n",
              "a path with a . component");
    // The count taken before the three refused paths must not have moved, which shows that the
    // refusal happened before the master was consulted.
    expect_eq(master()->query_compile_object_calls(), calls, "compile_object is not asked");
    expect_eq(load_object("/test/dir"), 0, "a directory named like a source file is no file");
    // This path is legal, so the request gets as far as the master and adds exactly one call,
    // although the load itself gives 0.
    expect_eq(master()->query_compile_object_calls(), calls + 1, "it is asked of compile_object");

    // One name limit everywhere: refused with an error, never cut.
    long_name = "/test/" + repeat("x", 1100);
    // The message quotes the first 40 characters of the name without its leading slash: 5 for
    // "test/" and 35 of the x's. The full name has 1106 characters, well over the limit of 1012.
    shown = "test/" + repeat("x", 35);
    err = "*Object name too long (more than 1012 characters): '/" + shown + "...'.\n";
    // The two efuns treat the length differently: the lookup answers 0, while the load raises the
    // error.
    expect_eq(find_object(long_name), 0, "an over-long name is never found");
    expect_eq(catch(load_object(long_name)), err, "an over-long name is refused");
    expect_eq(catch(load_object(long_name)), err, "and refused again the same way");

    // The order of the next four checks matters. Nothing of the chain may be loaded yet, because
    // parents already in memory do not count towards the limit: starting from d1 the load fails on
    // reaching d9, starting from d2 it is one file shorter and passes, and after that d1 finds its
    // parents ready.
    expect_eq(catch(load_object("/test/deep/d1")),
              "*Inherit chain too deep: > 8 when trying to load 'test/deep/d9'.\n",
              "nine inherits pass the inherit chain size");
    expect_eq(find_object("/test/deep/d9"), 0, "the failed chain left nothing loaded");
    expect(load_object("/test/deep/d2"), "a chain of eight loads");
    expect_eq(load_object("/test/deep/d1")->depth(), 9, "with its parents loaded the ninth loads too");

    expect_eq(catch(load_object("/test/bad/inherit_self")), "*Illegal to inherit self.\n",
              "a file that inherits itself");
    expect_eq(catch(load_object("/test/bad/inherit_missing")),
              "*Inherited file '/test/bad/nowhere' does not exist!\n", "an inherit of a missing file");

    expect_eq(catch(load_object("/test/forbidden/thing")),
              "*master object: valid_object() denied permission to load '/test/forbidden/thing'.\n",
              "valid_object refuses");
    expect_eq(find_object("/test/forbidden/thing"), 0, "a refused object is not left behind");
    expect_eq(catch(load_object("/test/forbidden/raises")), "*Division by zero\n",
              "an error in valid_object reaches the caller");
    // An error raised inside valid_object has to count as a refusal. If the object stayed, a later
    // find_object would hand out something the master never approved.
    expect_eq(find_object("/test/forbidden/raises"), 0, "and leaves no unapproved object");

    expect_eq(catch(load_object("/test/bad/create_error")), "*Division by zero\n",
              "an error in create reaches the caller");
    // Here the outcome is the opposite of the valid_object cases: the error comes from create,
    // after the object was accepted, so the caller gets the error but the object can still be
    // found.
    expect(find_object("/test/bad/create_error"), "the object stays loaded");
}
