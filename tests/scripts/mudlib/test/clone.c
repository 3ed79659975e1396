// Cloning: clone names and their shared counter, create arguments, clones
// of clones, blueprints with heart beats, creates that destruct.

void run() {
    object blueprint, first, second, other, gone;
    string name;

    // The exact numbers 0, 1 and 2 hold only if nothing was cloned before in this driver and no
    // clone is made between these three.
    first = clone_object("/test/obj/plain");
    expect_eq(file_name(first), "/test/obj/plain#0", "the first clone of a fresh driver is number 0");
    other = new("/test/obj/args");
    expect_eq(file_name(other), "/test/obj/args#1", "clones of another blueprint share the counter");
    // Neither the missing slash in front nor the .c at the end may show in the clone's name.
    second = clone_object("test/obj/plain.c");
    expect_eq(file_name(second), "/test/obj/plain#2", "any spelling of the name clones the same file");

    blueprint = find_object("/test/obj/plain");
    expect(blueprint, "cloning loaded the blueprint");
    expect(first != blueprint && first != second, "every clone is an object of its own");
    expect_eq(first->query_created(), 1, "a clone's create runs");
    // Two clones exist by now, and each create worked on its own object's variables, so the
    // blueprint's count is still 1.
    expect_eq(blueprint->query_created(), 1, "the blueprint's create ran once");
    expect_eq(find_object("/test/obj/plain#0"), first, "a clone is found by its name");
    expect_eq(clonep(first), 1, "clonep of a clone");
    expect_eq(clonep(blueprint), 0, "clonep of a blueprint");
    expect_eq(clonep(5), 0, "clonep of a number");
    expect_eq(other->query_count(), 0, "a clone made without arguments gets none");

    other = clone_object("/test/obj/args", 7, "seven", ({ 1 }));
    expect_eq(other->query_count(), 3, "create gets the further arguments");
    expect_eq(other->query_arg(0), 7, "the first create argument");
    expect_eq(other->query_arg(1), "seven", "the second create argument");

    // The name passed is "/test/obj/plain#0", which belongs to a clone.
    expect_eq(catch(clone_object(file_name(first))), "*Cannot clone from a clone\n",
              "a clone cannot be cloned");
    expect_eq(clone_object("/test/obj/no_such_file"), 0, "a file that does not exist clones nothing");

    // The heart beat is checked before and after the cloning, so the 0 can only come from the
    // cloning.
    blueprint = load_object("/test/hb/beating");
    expect_eq(query_heart_beat(blueprint), 1, "the blueprint has a heart beat");
    expect(clone_object("/test/hb/beating"), "its clone is made");
    expect_eq(query_heart_beat(blueprint), 0, "cloning turns the blueprint's heart beat off");

    expect_eq(clone_object("/test/obj/self_destruct"), 0,
              "a clone whose create destructs it is no clone");

    gone = clone_object("/test/obj/plain");
    // The name is taken while the object still exists; after destruct the variable reads 0 and has
    // no name to give.
    name = file_name(gone);
    destruct(gone);
    expect_eq(gone, 0, "a variable holding a destructed object reads 0");
    expect_eq(find_object(name), 0, "a destructed clone is not found");

    // reload_object: fresh variables, create again, no heart beat.
    other = clone_object("/test/obj/plain");
    // A mark other than 0 is needed to see it cleared. The count of 1 afterwards, not 2, shows
    // that the variables were cleared before create ran again.
    other->set_mark(5);
    reload_object(other);
    expect_eq(other->query_mark(), 0, "reload_object clears the variables");
    expect_eq(other->query_created(), 1, "and calls create again");
    other = load_object("/test/hb/switch");
    // Switched on first, so that reload_object has a heart beat to remove.
    other->enable(1);
    reload_object(other);
    expect_eq(query_heart_beat(other), 0, "reload_object removes the heart beat");
}
