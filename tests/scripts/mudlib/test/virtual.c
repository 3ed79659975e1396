// Virtual objects: the master's compile_object makes an object for a name
// that has no source file; loads, clones and the errors of both.

void run() {
    object ob, clone;
    int calls;

    // The count is read before the first load, so the later checks compare with calls + 1 and hold
    // whatever was asked of the master earlier.
    calls = master()->query_compile_object_calls();
    ob = load_object("/test/virtual/room1");
    expect(ob, "a virtual object is made");
    expect_eq(master()->query_compile_object_calls(), calls + 1, "compile_object was asked once");
    expect_eq(file_name(ob), "/test/virtual/room1", "it bears the name asked for");
    expect_eq(virtualp(ob), 1, "virtualp");
    expect_eq(ob->query_path(), "/test/virtual/room1", "compile_object gets the name with a slash");
    expect_eq(ob->query_clone(), 0, "and the clone indicator 0 for a load");
    // This spelling lacks the leading slash and ends in .c, yet it must lead to the same object as
    // the name used for the load.
    expect_eq(find_object("test/virtual/room1.c"), ob, "it is found by its name");
    expect_eq(load_object("/test/virtual/room1"), ob, "a second load finds it");
    expect_eq(master()->query_compile_object_calls(), calls + 1, "without asking the master again");
    expect_eq(virtualp(find_object("/test/obj/plain")), 0, "an ordinary object is not virtual");

    clone = clone_object("/test/virtual/room1", "a", 2);
    expect(clone && clone != ob, "a virtual object is cloned through compile_object");
    // The range 0..19 takes 20 characters, the 19 of the path and the #. The number after it is
    // left out, since it depends on the clones made before.
    expect_eq(file_name(clone)[0..19], "/test/virtual/room1#", "the clone gets a clone name");
    expect_eq(virtualp(clone), 1, "the clone is virtual");
    expect_eq(clone->query_clone(), 1, "compile_object was told it makes a clone");
    expect_eq(clone->query_arg(0), "a", "and got the create arguments");
    expect_eq(clone->query_arg(1), 2, "in order");

    expect_eq(load_object("/test/novirtual"), 0, "compile_object may refuse");
    expect_eq(load_object("/test/virtual/not_an_object"), 0, "a result that is not an object");
    // Unlike the two refusals above, which give 0, a name taken while compile_object runs raises
    // an error, so the load is wrapped in catch.
    expect_eq(catch(load_object("/test/virtual/twice")),
              "*Virtual object name duplicates an existing object name.\n",
              "a virtual object whose name was taken meanwhile");
    expect_eq(virtualp(find_object("/test/virtual/twice")), 1, "the object made first keeps the name");
}
