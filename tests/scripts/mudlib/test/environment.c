// Environments and inventories: present in all its forms, first_inventory,
// move_object with its init calls in order, destruction with
// move_or_destruct, deep and long inventories, and reclaim_objects.

#define W "/test/world/"
// Deep enough that handling one level per C call would risk running out of stack in a move or a
// destruct.
#define DEEP 100000
#define WIDE 10000

// One log shared by all the things, so calls made in different objects are recorded in a single
// order. run() must create it before thing() is first called.
object log;
// Object variables rather than locals, so that reclaim_objects finds the values through this
// object, and a destruct does not clear them beforehand.
mixed held, held_map, held_values, held_fn, held_loop;

object thing(string name, int live) {
    object ob = clone_object(W "thing", name, live);
    ob->set_log(log);
    return ob;
}

void gone(object *obs) {
    // Destructing a container can take later entries of the list with it; those then read 0 and
    // are skipped.
    foreach (object ob in obs)
        if (ob)
            destruct(ob);
}

// The things inside ob, first to last (every thing answers the id "thing").
object *all_of(object ob) {
    object *list = ({ });
    object o;
    // Counting starts at 1 and ends at the first number for which present finds nothing, so an
    // empty container gives an empty array.
    for (int i = 1; o = present("thing " + i, ob); i++)
        list += ({ o });
    return list;
}

void presence() {
    object room, a, b, c, pebble, other;

    room = thing("room", 0);
    c = thing("c", 0);
    b = thing("b", 0);
    a = thing("a", 0);
    c->move(room);
    b->move(room);
    a->move(room); // the inventory lists the newest arrival first: a, b, c
    expect_eq(first_inventory(room), a, "first_inventory is the last arrival");
    expect_eq(first_inventory(file_name(room)), a, "first_inventory by name");
    // A name without a file gives 0, while a file that exists but does not compile raises an
    // error, as the next check shows.
    expect_eq(first_inventory("/test/world/none"), 0, "first_inventory of no object");
    expect_eq(catch(first_inventory("/test/bad/syntax")), "*Error in loading object '/test/bad/syntax'\n",
              "first_inventory of a file that does not compile");
    expect_eq(first_inventory(a), 0, "an empty inventory");

    // Each row holds an id and the object it should find. A count of 0 acts like 1, and a number
    // counts only after a space. 4294967297 is 2^32 + 1, which cut to 32 bits would wrongly find
    // the first thing; the last number exceeds 64 bits as well.
    foreach (mixed *row in ({ ({ "thing", a }), ({ "thing 0", a }), ({ "thing 1", a }),
                               ({ "thing 2", b }), ({ "thing 3", c }), ({ "thing 4", 0 }),
                               ({ "b", b }), ({ "b 2", 0 }), ({ "thing2", 0 }), ({ "nothing", 0 }),
                               ({ "thing 4294967297", 0 }), ({ "thing 99999999999999999999", 0 }) }))
        expect_eq(present(row[0], room), row[1], "present(" + sprintf("%O", row[0]) + ", room)");

    expect_eq(present(b, room), b, "an object directly inside the container");
    pebble = thing("pebble", 0);
    pebble->move(b);
    expect_eq(present(pebble, room), 0, "not an object deeper inside");
    expect_eq(present("pebble", room), 0, "nor by id");
    other = thing("other", 0);
    expect_eq(present("room", other), 0, "nothing in an empty container");
    destruct(other);

    // Without a container: the current object's inventory, its
    // environment itself, then the environment's inventory.
    expect_eq(b->run_present("pebble"), pebble, "in the object itself");
    expect_eq(b->run_present("c"), c, "beside it");
    expect_eq(b->run_present("room"), room, "its environment, by the environment's id");
    // The pebble inside b is already a first thing. Were the count carried over into the room, a
    // would be the second; since it starts again, a is first and b second.
    expect_eq(b->run_present("thing 2"), b, "the count starts again in the environment");
    expect_eq(b->run_present_object(pebble), pebble, "an object inside it");
    expect_eq(b->run_present_object(a), a, "an object beside it");
    expect_eq(b->run_present_object(room), 0, "not the environment itself as an object");
    // The search reaches the pebble's environment b and what lies in b, but a lies beside b in the
    // room.
    expect_eq(pebble->run_present_object(a), 0, "not an object one level further out");
    gone(({ room, a, b, c, pebble }));
}

void init_calls() {
    object room, a, b, m, n, l;

    room = thing("R", 0);
    a = thing("A", 0);
    b = thing("B", 1);
    m = thing("M", 1);
    a->move(room);
    b->move(room);
    // Cleared after the first two moves, so the log holds only the calls caused by the arrival of
    // M.
    log->clear();
    m->move(room);
    // The room's init runs first, then the inventory is walked from its newest object. B is
    // living, so M meets B before B meets M; A is not living, so it only gets its own init.
    expect_same(log->query(), ({ "R init, this_player M", "M init, this_player B",
                                 "B init, this_player M", "A init, this_player M" }),
                "a living object arrives: the init calls in order");
    expect_same(all_of(room), ({ m, b, a }), "it arrives at the head of the inventory");
    expect_eq(environment(m), room, "its environment is the room");

    log->clear();
    n = thing("N", 0);
    n->move(room);
    // N is not living, so neither the room nor A gets a call; N alone runs init, for M and then B,
    // the order in which they lie in the room.
    expect_same(log->query(), ({ "N init, this_player M", "N init, this_player B" }),
                "a non-living object meets the living ones around it");

    l = thing("L", 1);
    log->clear();
    n->move(l);
    expect_same(log->query(), ({ "N init, this_player L" }), "moving into a living object");
    expect_same(all_of(room), ({ m, b, a }), "it left the room's inventory");
    expect_eq(environment(n), l, "and is inside the living object");

    // N still lies in L, so this puts N two levels below the room for the second of the checks
    // that follow.
    l->move(room);
    expect_eq(catch(room->move(room)), "*Can't move object inside itself.\n", "into itself");
    expect_eq(catch(room->move(n)), "*Can't move object inside itself.\n", "into an object two levels inside it");
    expect_eq(catch(a->move("/test/world/no_such_room")),
              "*move_object failed: could not find destination\n", "a destination that does not exist");
    a->move("/test/world/bag");
    expect_eq(environment(a), find_object("/test/world/bag"), "a destination by name is loaded");
    // The bag was loaded by its name and no variable holds it, so it is looked up here to be
    // destructed with the rest.
    gone(({ room, a, b, m, n, l, find_object("/test/world/bag") }));
}

void destruction() {
    object room, box, stay, leave, x, y, victim, err;

    room = thing("room", 0);
    box = thing("box", 0);
    stay = thing("stay", 0);
    leave = thing("leave", 0);
    // Only this object is told to move away; the one called stay keeps its default answer and goes
    // with the box.
    leave->set_on_container_gone("leave", 0);
    box->move(room);
    stay->move(box);
    leave->move(box);
    log->clear();
    destruct(box);
    // The object that arrived last heads the inventory, so leave is asked before stay.
    expect_same(log->query(), ({ "leave move_or_destruct", "stay move_or_destruct" }),
                "each inventory object is asked in turn");
    expect_eq(box, 0, "the container is gone");
    expect_eq(stay, 0, "an object that stays goes with it");
    expect_eq(environment(leave), room, "one that moves goes to the container's environment");

    // An inventory object that destructs itself, with an inventory of its own.
    box = thing("box", 0);
    x = thing("x", 0);
    y = thing("y", 0);
    x->set_on_container_gone("self", 0);
    box->move(room);
    // y goes inside x, so when x destructs itself in the middle of the box's destruction, a second
    // inventory has to be dealt with too.
    x->move(box);
    y->move(x);
    expect_eq(catch(destruct(box)), 0, "destructing itself from move_or_destruct takes its inventory");
    expect(!box && !x && !y, "all three are gone");

    // Destructing another object from move_or_destruct.
    box = thing("box", 0);
    x = thing("x", 0);
    victim = thing("victim", 0);
    x->set_on_container_gone("other", victim);
    x->move(box);
    expect_eq(catch(destruct(box)), "*Only this_object() can be destructed from move_or_destruct.\n",
              "move_or_destruct may destruct no other object");
    // A destruct clears the references on the value stack (these locals)
    // before it asks the inventory; the box is found again through x.
    box = environment(x);
    expect(box && victim, "nothing was destructed");
    // The same object that was refused a moment ago can now be destructed, because no
    // move_or_destruct is running.
    destruct(victim);
    expect(victim == 0, "the restriction ended with the call");

    // An error in move_or_destruct reaches the caller of destruct.
    x->set_on_container_gone("leave", 0);
    box->move(room);
    err = thing("err", 0);
    err->set_on_container_gone("error", 0);
    err->move(box);
    // Arriving last puts x ahead of err, so x has already left for the room when the error comes;
    // that lets the checks below show that its move is not undone.
    x->move(box); // asked first
    expect_eq(catch(destruct(box)), "*Division by zero\n", "the error of move_or_destruct");
    // The failed destruct has cleared the local, so the box is fetched again through err, which is
    // still inside it.
    box = environment(err);
    expect(box && environment(x) == room, "the objects moved stay moved");
    err->set_on_container_gone("stay", 0);
    destruct(box);
    expect(!box && !err, "a second try succeeds");
    gone(({ room, x, leave }));
}

void deep_inventories() {
    object top, ob, prev, innermost, pebble, room;
    int i;

    // A chain of DEEP containers, each inside the one made before it.
    top = clone_object(W "bag");
    prev = top;
    for (i = 1; i < DEEP; i++) {
        // Building the whole chain takes more evaluations than one budget should have to cover, so
        // it is refilled every 2000 objects.
        if (i % 2000 == 0)
            budget_call(0);
        ob = clone_object(W "bag");
        // Each new bag is still empty when it moves, so a step adds one level at the bottom and
        // never shifts the chain above it.
        ob->move(prev);
        prev = ob;
    }
    innermost = prev;
    budget_call(0);
    pebble = thing("pebble", 0);
    pebble->move(innermost);
    expect_eq(environment(pebble), innermost, "an object moves into the innermost container");
    // The refusal depends on following the environments from the pebble up through all the levels
    // until top is found.
    expect_eq(catch(top->move(pebble)), "*Can't move object inside itself.\n",
              "the outermost cannot move into it");
    room = thing("room", 0);
    top->move(room);
    expect_eq(environment(top), room, "the whole chain moves");
    budget_call(0);
    // Only the outermost bag and the pebble at the very bottom are held by name, together with the
    // innermost bag; all three reading 0 shows that both ends of the chain are gone.
    destruct(top);
    expect(!top && !innermost && !pebble, "destructing the outermost takes every level");
    expect_eq(first_inventory(room), 0, "the room is empty");

    // A long inventory chain: WIDE objects in one room.
    budget_call(0);
    for (i = 0; i < WIDE; i++) {
        ob = clone_object(W "bag");
        ob->move(room);
    }
    budget_call(0);
    pebble = thing("pebble", 0);
    pebble->move(room);
    pebble->move(ob);
    // ob is the bag made last, so the pebble leaves the room's long inventory for an object lying
    // in that same inventory.
    expect_eq(environment(pebble), ob, "an object moves through a long inventory");
    destruct(room);
    expect(!room && !ob && !pebble, "destructing the room takes all of them");
}

void reclaim() {
    object a, b, c;

    reclaim_objects(); // what other areas left behind
    a = thing("a", 0);
    b = thing("b", 0);
    c = thing("c", 0);
    held = ({ a, b, a, 7 });
    held_map = ([ b: "b", "keep": 1 ]);
    held_values = ([ "c": c ]);
    // The function belongs to a, so this value refers to an object that is about to be destructed
    // without being an object itself.
    held_fn = a->make_function();
    held_loop = allocate(20);
    for (int i = 0; i < 20; i++)
        held_loop[i] = held_loop;
    held_loop[19] = c; // one slot among twenty that each hold the array itself
    // The destructs clear the locals a, b and c at once, but leave the references inside the held
    // values for reclaim_objects.
    destruct(a);
    destruct(b);
    destruct(c);
    // Three slots of held, the key b, the value c, the owner of the function and the last slot of
    // held_loop make 7. The array that contains itself must be visited once, or its slot would be
    // counted again.
    expect_eq(reclaim_objects(), 7, "every reference to the destructed objects is counted");
    expect_same(held, ({ 0, 0, 0, 7 }), "array slots become 0");
    expect(sizeof(held_map) == 1 && held_map["keep"] == 1,
           "a mapping keyed by a destructed object loses the entry");
    expect_same(held_values, ([ "c": 0 ]), "a value becomes 0");
    expect_eq(reclaim_objects(), 0, "a second pass finds nothing");
    for (int i = 0; i < 20; i++)
        held_loop[i] = 0; // no cycle left behind: counted references never free one
    held = held_map = held_values = held_fn = held_loop = 0;
}

void run() {
    // The log comes first because thing() hands it to every object it makes, and it goes last,
    // after the areas that write to it.
    log = clone_object(W "log");
    presence();
    init_calls();
    destruction();
    deep_inventories();
    reclaim();
    destruct(log);
}
