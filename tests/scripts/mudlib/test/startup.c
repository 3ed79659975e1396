// What start-up did before the tests ran: flags, preloading, privileges.

void run() {
    expect_eq(count(master()->query_flags()), 1, "one -f flag was given");
    expect_eq(master()->query_flags()[0], "scripted", "-f passes its text to the master's flag");
    expect(contains(master()->query_errors(), "*Error in loading object '/test/bad/syntax'\n"),
           "a preload entry that fails is reported");
    // find_object() looks up what is already loaded and loads nothing itself, so a non-zero result
    // shows that preloading went on past the failed entry.
    expect(find_object("/test/runner"), "and the entry after it still loads");
    expect_eq(file_name(master()), "/secure/master", "master()");
    expect_eq(this_player(), 0, "no command giver while preloading");
    // The privilege string is "privs:" followed by this object's file name with its leading slash.
    expect_eq(query_privs(this_object()), "privs:/test/startup", "privileges of an object loaded by code");
    expect_eq(query_privs(master()), 0, "objects loaded with no current object have none");
    expect_eq(query_load_average(), "0.00 cmds/s, 0.00 comp lines/s",
              "the load averages start near 0");
}
