// Destruction, and the replacement of the master object.

void run() {
    object ob, old;
    string name;

    ob = clone_object("/test/obj/plain");
    // The name is taken while the object is alive, since ob reads 0 after the destruct and could
    // no longer supply it for the lookup in the name table.
    name = file_name(ob);
    destruct(ob);
    expect_eq(ob, 0, "the destructed object reads 0");
    expect_eq(find_object(name), 0, "and is gone from the name table");
    expect_eq(environment(), 0, "an object that never moved has no environment");
    expect_eq(environment(find_object("/test/obj/plain")), 0, "nor has another one");

    old = master();
    // The count must be above 0 here, or the 0 expected of the replacement below would not tell a
    // new master from the old one.
    expect(old->query_compile_object_calls() > 0, "the first master has been asked before");
    destruct(old);
    expect(master(), "destructing the master loads a new one");
    expect_eq(file_name(master()), "/secure/master", "from the same file");
    expect_eq(master()->query_compile_object_calls(), 0, "the new master starts afresh");
    expect_eq(catch(load_object("/test/forbidden/thing2")),
              "*master object: valid_object() denied permission to load '/test/forbidden/thing2'.\n",
              "the new master's applies are asked");
}
