// Program replacement: the checks of replace_program when it is asked, and
// (after a pass of the main loop) the objects running the inherited
// program with the values of its variables, a later request deciding, and a
// shadow that shadows nothing afterwards.

#define TOP "/test/rp/top"

// run() leaves its objects here for after_a_pass(), whose checks hold only once the main loop has
// carried out the requests.
object replaced, twice, by_other, blueprint, shade, victim;

string text(mixed v) { return sprintf("%O", v); }

void run() {
    object ob, held;

    // Never asked to replace anything, it shows later that a request touches one object and not
    // the program shared with its clones.
    blueprint = load_object(TOP);
    replaced = new(TOP);
    replaced->replace("/test/rp/base");
    // Pointers and replacement exclude each other both ways: after a request none can be made, and
    // while one exists, as in held below, the request is refused.
    expect_eq(replaced->try_pointer(),
              "*cannot bind an lfun fp to an object with a pending replace_program()\n",
              "no pointer to a function of an object about to be replaced");
    expect_eq(replaced->try_functional(),
              "*cannot bind a functional to an object with a pending replace_program()\n",
              "nor a functional");
    expect_eq(replaced->who(), "top", "the program stays until the main loop passes");

    twice = new(TOP);
    twice->replace("/test/rp/other");
    // The name may come without its leading slash and with .c.
    twice->replace("test/rp/base.c");
    by_other = new(TOP);
    by_other->replace("/test/rp/other.c");

    ob = new(TOP);
    foreach (string name in ({ "/test/rp/none", TOP, "/test/rp/victim" }))
        expect_eq(catch(ob->replace(name)),
                  "*program to replace the current with has to be inherited\n",
                  name + " is not inherited");
    expect_eq(catch(replace_program("/test/rp/base")),
              "*program to replace the current with has to be inherited\n",
              "nor is any program by this one");
    expect_eq(simul_replace_program(),
              "*replace_program on simul_efun object\n", "not for the simul_efun object");

    held = new("/test/rp/held");
    held->hold();
    expect_eq(catch(held->replace("/test/rp/base")),
              "*cannot replace a program with function references.\n",
              "not while a function pointer refers to the program");

    // The shadow has to be in place before shade asks for its own replacement, so that the swap
    // happens to an active shadow.
    victim = load_object("/test/rp/victim");
    shade = new("/test/rp/shade");
    expect_eq(shade->start(victim), victim, "the shadow is in place");
    expect_eq(victim->who(), "shade", "and answers for its victim");
    shade->replace("/test/rp/base");
}

void after_a_pass() {
    expect_eq(replaced->who(), "base", "the object runs the inherited program");
    // TOP inherits other first, so base's variables lie behind those of other in the object and
    // have to be moved along with the swap.
    expect_eq(replaced->query_a() + "," + replaced->query_b(), "1,2",
              "with the values its variables had");
    expect_eq(function_exists("extra", replaced), 0, "its own functions are gone");
    expect_eq(text(inherit_list(replaced)), text(({ })), "and so are its program's inherits");
    expect_eq(twice->who(), "base", "of two requests the later one decides");
    expect_eq(by_other->who(), "other", "a program inherited first");
    expect_eq(by_other->query_x(), 9, "keeps its variable");
    expect_eq(function_exists("query_a", by_other), 0, "and nothing of the other inherit");
    expect_eq(blueprint->who(), "top", "the blueprint and the other clones keep their program");
    expect_eq(query_shadowing(shade), 0, "a replaced shadow shadows nothing");
    // Were the shadow still there, the answer would be "base", from the program shade runs now.
    expect_eq(victim->who(), "victim", "its victim answers for itself again");
    // With 0 as second argument shadow() only asks and puts none in place.
    expect_eq(shadow(victim, 0), 0, "and has no shadow");
}
