// The checks of the world whose master has no optional applies: the
// driver's defaults for each missing one.

// Without the master's words parse_command knows no global nouns or
// adjectives, no prepositions and no word for "all".
void parse_command_words() {
    object sword = clone_object("/test/pc/thing");
    mixed found;
    sword->setup("sword", ({ "sword" }), 0, 0);
    // "2 swords" is matched by the plural of the object's own word, without help from the master.
    expect_eq(parse_command("get 2 swords", ({ sword }), "'get' %i", found), 1,
              "parse_command without the master's words: an object's own words");
    // The %i pattern stores an array with the number first and the matching objects after it, here
    // 2 and the sword, so its size is 2.
    expect_eq(sizeof(found), 2, "and the sword found");
    expect_eq(parse_command("get all", ({ sword }), "'get' %i"), 0, "no word for all");
    expect_eq(parse_command("get thing", ({ sword }), "'get' %i"), 0, "no global nouns");
    expect_eq(parse_command("get the sword", ({ sword }), "'get' %i"), 0, "no global adjectives");
    expect_eq(parse_command("put sword in sword", ({ sword }), "'put' %o %p %o"), 0,
              "no prepositions");
    destruct(sword);
}

void preloaded() {
    object ob, clone;
    // Sets the area before the first check, so that the results are counted under this name.
    set_area("/test/small_runner");

    ob = load_object("/test/obj/plain");
    expect(ob, "without valid_object every load is accepted");
    clone = clone_object("/test/obj/plain");
    // The number 0 holds as long as no clone was made before this one, so checks that clone other
    // things have to stay below.
    expect_eq(file_name(clone), "/test/obj/plain#0", "clones are made as usual");
    expect_eq(query_privs(ob), 0, "without privs_file an object has no privileges");
    // A file that does not exist gives 0, not an error, when the master offers no virtual object
    // for it.
    expect_eq(load_object("/test/virtual/room1"), 0, "without compile_object there are no virtual objects");
    expect_eq(catch(load_object("/test/obj/plain#1")), "*Cannot load a clone.\n",
              "without error_handler a catch still gets the message");
    expect(find_object("/test/bad/create_error"), "a preload entry whose create failed stays loaded");
    expect_eq(function_exists("valid_read", master()), 0, "the master really lacks valid_read");
    expect_eq(master()->no_such_apply(), 0, "a missing function answers 0");
    expect_eq(catch(bind((: $1 :), ob)),
              "*Master object denied permission to bind() function pointer.\n",
              "without valid_bind no pointer is bound");
    // A refusal for lack of permission is a plain 0, unlike the errors the driver raises for
    // impossible shadows.
    expect_eq(clone_object("/test/sh/shadow")->start(clone), 0,
              "without valid_shadow no shadow is laid");
    expect_eq(shadow(clone, 0), 0, "and the object has none");
    // ob is reused from here on for the hiding object; the checks that need the plain blueprint
    // are done.
    ob = clone_object("/test/hide/viewer", "ghost");
    ob->hide(1);
    expect_eq(clone_object("/test/hide/viewer", "seer")->find(file_name(ob)), ob,
              "without valid_hide no object can hide");
    expect_eq(debug_info(2, clone), 0, "without valid_debug_info no other object's variables");
    expect_eq(load_object("/test/status/secret")->own_variables(), "password:   \"swordfish\"\n",
              "but an object's own");
    parse_command_words();
    // Reached when nothing above raised an uncaught error, since that would have ended this call
    // before the line is written.
    write("area ended: /test/small_runner\n");

    write(summary() + "\n");
    // The exit status is 1 if a check failed and 0 otherwise.
    shutdown(failures() ? 1 : 0);
}
