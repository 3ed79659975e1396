// The efuns that list objects: children (with every spelling of a name),
// objects with and without a filter, the plain and deep inventories, and
// livings.

inherit "/test/lib/show";

// The objects the lists are checked against. children_of_names fills it, all_objects counts with
// what is left of it, and run destructs the rest. It is global because is_made is also called back
// by objects().
object *made = ({ });
// Never assigned, so it stays 0; the division in the failing filter then goes wrong when it is
// evaluated.
int zero;

// Both a helper here and the filter given to objects(), once as a pointer and once by its name, so
// renaming it means changing the string "is_made" too.
int is_made(object ob) { return contains(made, ob); }
// How many objects of the list are in made.
int count_made(object *list) {
    int n;
    foreach (object ob in list)
        n += is_made(ob);
    return n;
}

void children_of_names() {
    object blueprint = load_object("/test/lists/child");
    object *c;

    // Index 0 is the blueprint and 1 to 3 are the clones in order of creation; the checks below
    // rely on these positions.
    made = ({ blueprint });
    for (int i = 0; i < 3; i++)
        made += ({ clone_object("/test/lists/child") });
    foreach (string name in ({ "/test/lists/child", "test/lists/child", "/test/lists/child.c",
                               "//test//lists/child.c", "/test/lists/child.c.c" })) {
        c = children(name);
        expect_eq(sizeof(c), 4, "children of " + name);
        expect_eq(count_made(c), 4, "they are the blueprint and its clones: " + name);
    }
    c = children("/test/lists/child");
    // made[3] was cloned last and must come first, while the blueprint, loaded before its clones,
    // comes last.
    expect(c[0] == made[3] && c[3] == blueprint, "newest first, in the order of the object list");
    foreach (string name in ({ "/test/lists/chil", "/test/lists/child/x", "/test/lists", "" }))
        expect_eq(show(children(name)), "({ })", "no children of " + name);
    expect_eq(sizeof(children(repeat("x", 3000))), 0, "a name longer than any object's");
    c = children(file_name(made[1]));
    expect(sizeof(c) == 1 && c[0] == made[1], "children of a clone's name: the clone");
    // made[2] reads as 0 from here on, so three of the four objects remain for all_objects to
    // count.
    destruct(made[2]);
    expect_eq(sizeof(children("/test/lists/child")), 3, "a destructed clone is gone");
}

void all_objects() {
    object *all = objects(), *some;
    object helper;

    expect(sizeof(all) > 4, "objects() lists every object");
    expect(contains(all, this_object()) && contains(all, master()), "this one and the master");
    expect_eq(count_made(all), 3, "and the children still there");
    some = objects((: is_made :));
    expect_eq(sizeof(some), 3, "objects with a function pointer");
    expect_eq(count_made(some), 3, "only those it accepts");
    some = objects("is_made");
    // Two checks in one number: 3 accepted objects times 10 plus a list size of 3 gives 33.
    expect_eq(count_made(some) * 10 + sizeof(some), 33, "objects with a function name");
    expect_eq(show(objects("no_such_function")), "({ })", "a name this object lacks");
    helper = clone_object("/test/lists/helper");
    expect_eq(show(helper->objects_then_vanish()), "({ })",
              "a callback that destructs the current object");
    expect_eq(objectp(helper), 0, "it is gone");
    expect_eq(catch(objects((: 10 / zero :))), "*Division by zero\n", "a failing filter");
}

#define W "/test/world/"

void inventories() {
    object room = clone_object(W "bag"), a = clone_object(W "bag"), b = clone_object(W "bag"),
           c = clone_object(W "bag"), a1 = clone_object(W "bag"), a2 = clone_object(W "bag");

    // Each move puts the object first in its container's inventory.
    a->move(room);
    // a, b and c enter in this order, so the room lists c, b, a. For the same reason a2 goes into
    // a before a1, which gives a1, a2.
    b->move(room);
    c->move(room);
    a2->move(a);
    a1->move(a);
    expect_same(all_inventory(room), ({ c, b, a }), "all_inventory in inventory order");
    expect_same(deep_inventory(room), ({ c, b, a, a1, a2 }),
                "deep_inventory: each object, then its contents");
    expect_same(deep_inventory(a), ({ a1, a2 }), "deep_inventory of an inner bag");
    expect_same(all_inventory(a1), ({ }), "all_inventory of an empty object");
    expect_same(deep_inventory(a1), ({ }), "deep_inventory of an empty object");
    expect_same(all_inventory(), ({ }), "all_inventory of this object");
    // b leaves the room's own level for a2, and is now listed last, after the bag that holds it.
    b->move(a2);
    expect_same(deep_inventory(room), ({ c, a, a1, a2, b }), "after a move inside");
    // b is inside a2 and goes with it, so the clean-up below meets a 0 in place of b.
    destruct(a2);
    expect_same(deep_inventory(room), ({ c, a, a1 }), "a destructed bag goes with its contents");
    foreach (object ob in ({ room, a, b, c, a1 }))
        if (ob)
            destruct(ob);
}

void living_objects() {
    object quick = new(W "thing", "quick", 1), still = new(W "thing", "still", 0);

    expect(contains(livings(), quick), "livings() lists a living object");
    expect_eq(contains(livings(), still), 0, "and not one that is not living");
    // Only the living state is switched off; the object still exists, so its absence from
    // livings() is not due to destruction.
    quick->go_living(0);
    expect_eq(contains(livings(), quick), 0, "nor one that stopped living");
    destruct(quick);
    destruct(still);
}

// children_of_names must come before all_objects, which expects exactly the three objects it
// leaves in made.
void run() {
    children_of_names();
    all_objects();
    inventories();
    living_objects();
    foreach (object ob in made)
        if (ob)
            destruct(ob);
}
