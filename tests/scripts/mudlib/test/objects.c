// Object efuns: walking an inventory with next_inventory, hiding and what
// every finding efun gives of a hidden object to a viewer that may not see
// it, named_livings, privileges, environment() of a destructed object, a
// mover destructed by its destination's loading, and swap.

#define H "/test/hide/"
#define CROWD 15001 // one more named living than the maximum array size

object viewer(string name) { return clone_object(H "viewer", name); }
object living(string name, string living_name) { return clone_object(H "viewer", name, living_name); }

void gone(object *obs) {
    foreach (object ob in obs)
        if (ob)
            destruct(ob);
}

void inventories() {
    object room, a, b, c, *walked = ({ });

    room = viewer("room");
    c = viewer("c");
    b = viewer("b");
    a = viewer("a");
    c->move(room);
    b->move(room);
    a->move(room);
    for (object ob = first_inventory(room); ob; ob = next_inventory(ob))
        walked += ({ ob });
    expect_same(walked, ({ a, b, c }), "first_inventory and next_inventory walk the inventory");
    expect_eq(next_inventory(c), 0, "next_inventory of the last object");
    expect_eq(next_inventory(room), 0, "next_inventory of an object without environment");
    expect_eq(a->next_of_self(), b, "next_inventory() of the current object");
    gone(({ room, a, b, c }));
}

void hiding() {
    object room, box, a, h, b, x, y, z, seer, blind, other_blind;
    int asks;

    room = viewer("room");
    a = viewer("a");
    h = viewer("h");
    b = viewer("b");
    z = viewer("z");
    seer = viewer("seer");
    blind = clone_object(H "blind", "blind");
    b->move(room);
    h->move(room);
    a->move(room); // a, h, b
    z->move(h);
    seer->move(room);
    blind->move(room);
    h->hide(1);
    // A box whose first object is hidden.
    box = viewer("box");
    y = viewer("y");
    x = viewer("x");
    y->move(box);
    x->move(box);
    x->hide(1);

    // What, the viewer function and its argument, what the seer and what
    // the blind viewer get.
    foreach (mixed *row in ({
                 ({ "next_inventory skips it", "next", a, h, b }),
                 ({ "first_inventory skips it", "first", box, x, y }),
                 ({ "first_inventory of it", "first", h, z, 0 }),
                 ({ "first_inventory of it by name", "first", file_name(h), z, 0 }),
                 ({ "present by id in a container", "present_in", ({ "h", room }), h, 0 }),
                 ({ "present by object in a container", "present_in", ({ h, room }), h, 0 }),
                 ({ "present by id nearby", "present_near", "h", h, 0 }),
                 ({ "present by object nearby", "present_near", h, h, 0 }),
                 ({ "find_object", "find", file_name(h), h, 0 }),
                 ({ "load_object", "load", file_name(h), h, 0 }),
                 ({ "environment inside it", "env", z, h, 0 }),
                 ({ "environment of itself", "env", h, room, room }),
             })) {
        expect_eq(call_other(seer, row[1], row[2]), row[3], row[0] + ", seen by an allowed viewer");
        expect_eq(call_other(blind, row[1], row[2]), row[4], row[0] + ", seen by a refused viewer");
    }
    expect_eq(catch(blind->move(file_name(h))), "*move_object failed: could not find destination\n",
              "a refused viewer cannot move into it by name");
    expect_eq(environment(blind), room, "and stays where it was");

    // A hidden object sees hidden objects even when the master refuses it.
    y->hide(1);
    master()->refuse_hide(y);
    expect_eq(y->find(file_name(h)), h, "a hidden viewer sees a hidden object");
    master()->refuse_hide(0);
    y->hide(0);

    // Hiding without permission changes nothing and raises nothing.
    other_blind = clone_object(H "blind", "other blind");
    expect_eq(catch(blind->hide(1)), 0, "set_hide without permission raises nothing");
    expect_eq(other_blind->find(file_name(blind)), blind, "and the object is not hidden");

    // Hidden twice, shown once: visible again.
    h->hide(1);
    h->hide(0);
    expect_eq(blind->find(file_name(h)), h, "hidden twice, shown once: visible again");
    asks = master()->query_hide_asks();
    expect_eq(blind->next(a), h, "and next_inventory no longer asks the master");
    expect_eq(master()->query_hide_asks(), asks, "no question for an object that is not hidden");

    // The master is asked once per walk, however many hidden objects it passes.
    h->hide(1);
    b->hide(1);
    asks = master()->query_hide_asks();
    expect_eq(blind->next(a), 0, "two hidden objects at the end of the inventory");
    expect_eq(master()->query_hide_asks(), asks + 1, "one question for both");
    gone(({ room, box, a, h, b, x, y, z, seer, blind, other_blind }));
}

void living_names() {
    object named, quiet, unnamed, ghost, ghost2, blind;
    mixed *crowd = ({ });
    object *seen;
    int asks;

    named = living("named", "objects named");
    quiet = living("quiet", "objects quiet");
    quiet->go_quiet();
    unnamed = living("unnamed", "");
    ghost = living("ghost", "objects ghost");
    ghost->hide(1);
    ghost2 = living("ghost2", "objects ghost2");
    ghost2->hide(1);
    blind = clone_object(H "blind", "blind");

    seen = named_livings();
    expect(contains(seen, named), "a living with a name is listed");
    expect(!contains(seen, quiet), "a name without the living flag is not");
    expect(!contains(seen, unnamed), "a living without a name is not");
    expect(contains(seen, ghost) && contains(seen, ghost2), "hidden livings for an allowed object");
    asks = master()->query_hide_asks();
    seen = blind->livings();
    expect(contains(seen, named) && !contains(seen, ghost) && !contains(seen, ghost2),
           "no hidden living for a refused object");
    expect_eq(master()->query_hide_asks(), asks + 1, "the master is asked once");
    gone(({ named, quiet, unnamed, ghost, ghost2, blind }));

    // In groups of 1000: no array may hold them all.
    for (int i = 0; i < CROWD; i++) {
        if (i % 1000 == 0) {
            budget_call(0);
            crowd += ({ ({ }) });
        }
        crowd[<1] += ({ living("crowd", "objects crowd " + i) });
    }
    budget_call(0);
    expect_eq(sizeof(named_livings()), 15000, "never more than the maximum array size");
    foreach (object *group in crowd) {
        budget_call(0);
        gone(group);
    }
}

void privileges() {
    object ob = viewer("ob");

    expect_eq(query_privs(), "privs:/test/objects", "query_privs() of the current object");
    expect_eq(catch(set_privs(ob, "root")),
              "*Only the master and the simul_efun object may set privileges.\n",
              "an ordinary object may not set privileges");
    expect_eq(query_privs(ob), "privs:" + file_name(ob), "which stay as they were");
    privs_call(ob, "wizard");
    expect_eq(query_privs(ob), "wizard", "the simul_efun object sets them");
    privs_call(ob, 0);
    expect_eq(query_privs(ob), 0, "a number clears them");
    gone(({ ob }));
}

void destructed() {
    object ob = viewer("ob");
    expect_eq(ob->env_when_destructed(), "*environment() of destructed object.\n",
              "environment() in a destructed object");
    expect_eq(ob, 0, "which is gone");
}

void moving() {
    object mover = viewer("mover");
    expect_eq(catch(mover->move(H "trap_room")), "*move_object(): can't move a destructed object\n",
              "the destination's create destructs the object to be moved");
    expect_eq(mover, 0, "which is gone");
    expect_eq(first_inventory(H "trap_room"), 0, "and did not enter the destination");
    destruct(find_object(H "trap_room"));
}

// The object's program is written out only when it has no function running;
// either way it answers as before.
void swapping() {
    object ob = viewer("swapped");
    swap(this_object());
    swap(ob);
    expect_eq(ob->query_name(), "swapped", "a swapped object answers as before");
    expect_eq(ob->swap_caller(this_object()), 1, "swap of an object down the call stack");
    gone(({ ob }));
}

void run() {
    inventories();
    hiding();
    living_names();
    privileges();
    destructed();
    moving();
    swapping();
}
