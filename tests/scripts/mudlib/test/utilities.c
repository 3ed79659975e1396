// The memory estimates of values and the object dump.

void estimates() {
    object h = clone_object("/test/pr/holder");
    int base;
    mixed *a;

    base = memory_info(h);
    h->set("abcd");
    expect_eq(memory_info(h) - base, 5, "a string counts its length plus one");
    h->set(12345);
    expect_eq(memory_info(h), base, "a number counts nothing");
    h->set(this_object());
    expect_eq(memory_info(h), base, "nor does an object");

    // An array that holds itself twice: 2^100 paths down to the level
    // limit, so the estimate must stop counting long before.
    a = ({ 0, 0 });
    a[0] = a;
    a[1] = a;
    h->set(a);
    expect(memory_info(h) > base, "an array that holds itself is estimated, and promptly");
    a[0] = 0;
    a[1] = 0;
    destruct(h);
}

void dumps() {
    set_heart_beat(1); // shown in the dump
    dumpallobj();
    dumpallobj("/log/objects");
    set_heart_beat(0);
    expect_eq(catch(dumpallobj("/../outside")), "*Invalid path '/../outside' for writing.\n",
              "a refused path is named as given");
    expect_eq(catch(dumpallobj("/no/such/dir/dump")),
              "*Unable to open '/no/such/dir/dump' for writing.\n",
              "a file that cannot be created");
}

void run() {
    estimates();
    dumps();
}
