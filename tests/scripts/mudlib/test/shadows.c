// Shadows: laying them over an object, chains of two, the checks that
// refuse one, asking who shadows whom, and taking them off again.

object make(string tag) {
    // name() of the clone answers its tag, so the result of a call to the victim tells which
    // shadow in the chain took it.
    object s = clone_object("/test/sh/shadow");
    s->set_tag(tag);
    return s;
}

void run() {
    // The checks are one sequence on the same objects, each relying on the chain the earlier ones
    // left: s1 over victim, then s2 on top, then s1 and victim taken out, and at last s3 alone.
    object victim, s1, s2, s3, s4;

    victim = clone_object("/test/sh/victim");
    s1 = make("first");
    s2 = make("second");
    s3 = make("third");

    // With 0 as its second argument shadow() lays nothing and just asks who shadows the object.
    expect_eq(shadow(victim, 0), 0, "shadow(ob, 0) of an object without a shadow");
    expect_eq(query_shadowing(s1), 0, "query_shadowing of an object that shadows nothing");
    expect_eq(s1->start(victim), victim, "the first shadow returns the object it shadows");
    expect_eq(victim->name(), "first", "a call to the object reaches its shadow");
    expect_eq(shadow(victim, 0), s1, "shadow(ob, 0) names the shadow");
    expect_eq(query_shadowing(s1), victim, "query_shadowing names the shadowed object");
    expect_eq(victim->id(), "victim id", "functions the shadow lacks stay the object's own");

    expect_eq(s2->start(victim), s1, "a second shadow goes on top and returns the first");
    expect_eq(victim->name(), "second", "the outermost shadow answers");
    // The call comes from s2 itself, so it passes s2 by and goes to the next one down; otherwise a
    // shadow could not reach the function it hides.
    expect_eq(s2->name_of(victim), "first", "a shadow asking the object reaches the one below");
    expect_eq(query_shadowing(s2), s1, "the second shadows the first");

    // The refusals below must leave the chain as it is: the removals after them still expect s2
    // above s1 above victim, and s3 must still be free to shadow later.
    expect_eq(catch(shadow(this_object(), 1)), "*shadow: Can't shadow self\n", "shadowing oneself");
    expect_eq(catch(s1->start(s3)), "*shadow: Already shadowing.\n", "a shadow cannot take a second");
    expect_eq(catch(s3->start(s1)), "*shadow: Can't shadow a shadow.\n", "a shadow cannot be shadowed");
    expect_eq(catch(s3->start(master())), "*shadow: cannot shadow the master object.\n",
              "the master cannot be shadowed");
    // A fresh shadow is needed, because s1 and s2 already shadow something and would be refused
    // for that reason.
    s4 = make("inside");
    s4->go(clone_object("/test/obj/plain"));
    expect_eq(catch(s4->start(clone_object("/test/sh/victim"))),
              "*shadow: The shadow must not reside inside another object.\n",
              "a shadow cannot be inside another object");
    expect_eq(catch(clone_object("/test/sh/nomask_shadow")->start(clone_object("/test/sh/victim"))),
              "*Illegal to shadow 'nomask' function \"id\".\n", "a nomask function cannot be shadowed");

    // Out of the middle of the chain: its neighbours join.
    expect_eq(remove_shadow(s1), 1, "remove_shadow of a shadow in a chain");
    expect_eq(query_shadowing(s2), victim, "the outer shadow now shadows the object");
    expect_eq(shadow(victim, 0), s2, "and the object knows it");
    expect_eq(victim->name(), "second", "calls still reach the outer shadow");
    expect_eq(remove_shadow(s1), 0, "remove_shadow of an object in no chain");
    expect_eq(s1->name(), "first", "the removed shadow lives on");
    // Leaving works from the bottom too: s2 was the last shadow above victim, so both end up
    // without a link.
    expect_eq(remove_shadow(victim), 1, "the shadowed object itself can leave its chain");
    expect_eq(query_shadowing(s2), 0, "and its shadow shadows nothing");
    expect_eq(victim->name(), "victim", "its own functions answer again");

    expect_eq(s3->start(victim), victim, "a new shadow");
    destruct(s3);
    expect_eq(victim->name(), "victim", "a destructed shadow leaves its object");
    expect_eq(shadow(victim, 0), 0, "and the link");
}
