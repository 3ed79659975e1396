// call_other made again and again, as loops make it: every call after the
// first finds its function in the apply cache. Each check runs twice, so
// that the second run is such a call. The site checks call through one
// call site (ask) that earlier calls taught another object or program:
// the site must still reach the function the object has now.

void sites();

void run() {
    object c;
    int i, sum;
    mixed *r;
    string name;

    c = load_object("/test/obj/counter");
    for (i = 0; i < 100; i++)
        sum += c->add(i, 1);
    expect_eq(sum, 5050, "a call in a loop");
    expect_eq(c->query_calls(), 100, "the callee ran each time");
    expect_eq(c->add(1, 2) + c->add(3, 4), 10, "two calls in one expression");
    for (i = 0; i < 2; i++) {
        expect_eq(c->pair(1), 10, "a missing argument is 0");
        expect_eq(c->pair(1, 2, 3), 12, "a surplus argument is dropped");
        expect_eq(c->hello("you"), "hello you", "a string result");
        name = "hel" + "lo";
        expect_eq(call_other(c, name, "me"), "hello me", "a name made at run time");
        expect_eq(c->caller(), this_object(), "previous_object in the callee");
        expect_eq(c->me(), c, "this_object in the callee");
        expect_eq(previous_object(), find_object("/test/runner"), "and here again the runner");
        expect_eq(c->hidden(), 0, "a protected function stays out of reach");
        expect_eq(catch(c->divide(0)), "*Division by zero\n", "an error in the callee");
        expect_eq(c->divide(5), 2, "the next call after an error");
        expect_eq(clone_object("/test/obj/counter")->vanish(), 7,
                  "a callee that destructs its own object");
        r = c->both("a", ({ 1 }));
        expect_eq(r[0] + r[1][0], "a1", "values go in and come back");
    }
    sites();
}

#define SITE_FILE "/data/call_site.c"

object thin;

// The one call site of the site checks.
string ask(object ob) { return ob->who(); }

// Three calls, so that the site has answered for ob before the last.
string ask_thrice(object ob) {
    ask(ob);
    ask(ob);
    return ask(ob);
}

int stat(string name) {
    int n;
    foreach (string line in explode(cache_stats(), "\n"))
        if (sscanf(line, name + ": %d", n) == 1) return n;
    return -1;
}

void sites() {
    object a, b, o, shade;
    int calls, hits, i;

    a = new("/test/cs/answer");
    a->set_tag("a");
    b = new("/test/cs/answer");
    b->set_tag("b");
    o = load_object("/test/cs/other");
    expect_eq(ask_thrice(a), "a", "a site that answered before");
    expect_eq(ask(b), "b", "another object of the same program");
    expect_eq(ask(o), "other", "an object of another program");
    expect_eq(ask(a), "a", "and the first one again");

    // Calls answered by the site count as the apply cache's hits.
    ask(a);
    calls = stat("call_others");
    hits = stat("cache hits");
    for (i = 0; i < 10; i++)
        ask(a);
    expect_eq(stat("call_others") - calls, 10, "every call at a site is a lookup");
    expect_eq(stat("cache hits") - hits, 10, "and a hit of the apply cache");

    shade = new("/test/cs/shade");
    expect_eq(shade->start(a), a, "a shadow lies over the object");
    expect_eq(ask_thrice(a), "shade", "the site calls through the shadow");
    destruct(shade);
    expect_eq(ask_thrice(a), "a", "and the object itself once the shadow is gone");

    destruct(a);
    expect_eq(catch(ask(a)) != 0, 1, "a destructed object is not called");
    expect_eq(ask_thrice(b), "b", "the other object of its program still is");

    rm(SITE_FILE);
    write_file(SITE_FILE, "string who() { return \"first\"; }\n");
    expect_eq(ask_thrice(load_object(SITE_FILE)), "first", "a loaded file");
    destruct(find_object(SITE_FILE));
    rm(SITE_FILE);
    write_file(SITE_FILE, "int n;\nstring who() { return \"second\"; }\n");
    expect_eq(ask_thrice(load_object(SITE_FILE)), "second", "the file loaded again, changed");
    destruct(find_object(SITE_FILE));
    rm(SITE_FILE);

    thin = new("/test/cs/thin");
    expect_eq(ask_thrice(thin), "thin", "an object about to be replaced");
    thin->replace();
}

void after_a_pass() {
    expect_eq(ask_thrice(thin), "answer", "the site after replace_program");
}
