// The copy and introspection efuns: copy, functions, variables,
// program_info, memory_summary, replaceable, query_replaced_program,
// store_variable and fetch_variable, with shared and self-holding values.
// The helper programs are in /test/intro.

inherit "/test/intro/base";

// The member y holds an array, so that a copy of an instance can be tested for copying what is
// inside it.
class point {
    int x;
    mixed *y;
}

// Starts at 0, which variables_by_name() checks before it stores 5 by name.
int counter;
mapping kept = ([ "a": ({ 1 }) ]);
object replaced; // its program is replaced when the main loop passes

// The whole table is evaluated before the first row is compared. A call that may raise an error
// therefore needs its own catch in the row, or none of the table is checked.
void check(mixed *rows) {
    foreach (mixed *row in rows)
        expect_eq(row[0], row[1], row[2]);
}

// Values compare by their printed form (== compares containers by identity).
string text(mixed v) { return sprintf("%O", v); }

// An array nested n levels deep: ({ ({ ... ({ 0 }) ... }) }).
mixed *nest(int n) {
    // Starts from the innermost value and wraps it once per step: nest(2) goes from 0 to ({ 0 })
    // to ({ ({ 0 }) }).
    mixed v = 0;
    while (n-- > 0)
        v = ({ v });
    return v;
}

string nested_error = "*Mappings, arrays and/or classes nested too deep (25) for copy()\n";

// Tests equality in two ways: text() shows that the contents agree, == shows whether two
// containers are the same block.
void copies() {
    // Put twice into the array a, to show whether the copy keeps such sharing. It does not:
    // elements 2 and 3 of the copy are two separate arrays.
    mixed *shared = ({ 1 });
    mixed *a = ({ 1, "s", shared, shared, ([ "k": ({ 2 }) ]) });
    mixed *c = copy(a);
    buffer b = allocate_buffer(3), cb;
    class point p = new(class point, x: 1, y: ({ 3 }));
    class point cp;
    function f = (: text :);
    mapping m = ([ ({ 1 }): ({ 2 }) ]), cm;
    mixed *self;

    expect_eq(text(c), text(a), "a copy prints as its source");
    check(({
        ({ c == a, 0, "the copy of an array is a new array" }),
        ({ c[2] == shared, 0, "an array inside is copied" }),
        ({ c[2] == c[3], 0, "a block that occurs twice is copied twice" }),
        ({ c[4] == a[4], 0, "a mapping inside is copied" }),
        ({ c[4]["k"] == a[4]["k"], 0, "and the values of the mapping" }),
        ({ c[1], "s", "a string stays the same" }),
    }));
    // Writes through the copy. An array still shared with the source would change there too.
    c[2][0] = 9;
    expect_eq(shared[0], 1, "a change to the copy leaves the source alone");

    b[0] = 7;
    cb = copy(b);
    expect(cb != b, "the copy of a buffer is a new buffer");
    expect_eq(cb[0], 7, "with the same bytes");
    expect_eq(sizeof(cb), 3, "of the same size");
    cb[1] = 5;
    expect_eq(b[1], 0, "a change to the copied buffer leaves the source");

    cp = copy(p);
    expect(cp != p, "the copy of a class instance is a new instance");
    expect_eq(text(cp), text(p), "with the same members");
    expect(cp->y != p->y, "whose containers are copied too");

    // The key is an array itself, so identity tells what happened: the copy of the mapping has the
    // very same key but a new value.
    cm = copy(m);
    expect(cm != m, "the copy of a mapping is a new mapping");
    expect_eq(keys(cm)[0], keys(m)[0], "keys are not copied");
    expect(values(cm)[0] != values(m)[0], "values are");

    // The limit is 25 levels, whatever the containers are. An array holding a mapping holding
    // nest(24) makes 1 + 1 + 24 = 26 levels and fails; with nest(23) it makes 25 and copies.
    check(({
        ({ copy("abc"), "abc", "copy of a string" }),
        ({ copy(this_object()), this_object(), "copy of an object is the object" }),
        ({ copy(f), f, "copy of a function pointer is the pointer" }),
        ({ copy(3), 3, "copy of a number" }),
        ({ copy(1.5), 1.5, "copy of a float" }),
        ({ sizeof(copy(({ }))), 0, "copy of the empty array" }),
        ({ text(copy(nest(25))), text(nest(25)), "25 nested arrays copy" }),
        ({ catch(copy(nest(26))), nested_error, "26 nested arrays do not" }),
        ({ catch(copy(({ ([ "k": nest(24) ]) }))), nested_error,
           "a mapping counts as one level" }),
        ({ catch(copy(({ new(class point, y: nest(24)) }))), nested_error,
           "a class instance counts as one level" }),
        ({ text(copy(({ ([ "k": nest(23) ]) }))), text(({ ([ "k": nest(23) ]) })),
           "25 levels through a mapping copy" }),
    }));

    // Going down never reaches an end here, so the depth limit is what stops the copy.
    self = ({ 0 });
    self[0] = self;
    expect_eq(catch(copy(self)), nested_error, "an array that holds itself");
    // The error leaves copy in the middle of its descent. A depth left over from it would make
    // this nesting of exactly 25 levels fail.
    expect_eq(text(copy(nest(25))), text(nest(25)),
              "after the error, the depth starts again at 0");
    // Breaks the cycle. The array holds a reference to itself, so its count would otherwise never
    // drop to 0 and it would stay in memory.
    self[0] = 0;
}

// The element of rows (arrays whose first item is a name) of that name.
mixed *named(mixed *rows, string name) {
    // Gives the first row of that name, and 0 when there is none. A name listed several times,
    // such as an overridden function, yields just its first entry.
    foreach (mixed *row in rows)
        if (row[0] == name)
            return row;
    return 0;
}

// The names are sorted before they are compared, so these checks do not depend on the order in
// which functions() lists them. The detailed rows are found by name for the same reason.
void function_lists() {
    object typed = load_object("/test/intro/typed");
    object untyped = load_object("/test/intro/untyped");
    object leaf = load_object("/test/intro/leaf");
    mixed *plain = functions(typed), *full = functions(typed, 1);

    expect_eq(text(sort_array(plain, 1)), text(({ "f", "g", "h", "v" })),
              "the functions by name; the variable initialiser is not listed");
    expect_eq(sizeof(full), 4, "one element per function with the flag too");
    // A row holds the name, the number of arguments, the return type and then one type per
    // argument, so "g" with 3 arguments has 6 items. The type names end in a space, which the
    // comparison needs.
    check(({
        ({ text(named(full, "f")), text(({ "f", 1, "void ", "int " })),
           "name, arguments, return type and argument types" }),
        ({ text(named(full, "g")),
           text(({ "g", 3, "string ", "object ", "array ", "class  " })),
           "an array of mixed; a class type shows no name outside a compile" }),
        ({ text(named(full, "h")), text(({ "h", 0, "int " })),
           "the return type without the function's modifiers" }),
        ({ text(named(full, "v")), text(({ "v", 2, "int array ", "int ", "float " })),
           "an array type" }),
        ({ text(functions(untyped, 1)), text(({ ({ "f", 2, "void ", 0, 0 }) })),
           "without kept argument types each one is 0" }),
    }));
    expect_eq(text(sort_array(functions(leaf), 1)), text(({ "base_fun", "create" })),
              "inherited functions are listed with the own ones");
    // The chain has who() in base, mid and top, so the name comes three times; the five other
    // functions come once, eight items in all.
    expect_eq(text(sort_array(functions(load_object("/test/inh/top")), 1)),
              text(({ "base_only", "guarded", "mid_only", "note", "query_trail", "who", "who",
                      "who" })),
              "a function overridden twice is listed at each of its three indexes");
    expect_eq(text(sort_array(functions(load_object("/test/intro/only_create")), 1)),
              text(({ "create", "later", "pointer" })), "a prototype has its index too");
    // leaf keeps argument types but base does not, so the type of x is 0 even when it is asked for
    // through leaf.
    expect_eq(text(named(functions(leaf, 1), "base_fun")),
              text(({ "base_fun", 1, "int ", 0 })),
              "an inherited function's details come from its own program");
}

void variable_lists() {
    object leaf = load_object("/test/intro/leaf");

    // The position in the list is the variable's index: b1 and b2 from the parent are 0 and 1, and
    // the first own variable is 2. A private variable of the parent has its place as well, though
    // the child cannot use it by name.
    check(({
        ({ text(variables(leaf)), text(({ "b1", "b2", "own", "kept" })),
           "inherited variables first, in index order" }),
        ({ text(variables(leaf, 1)),
           text(({ ({ "b1", "int " }), ({ "b2", "private string " }), ({ "own", "mapping " }),
                   ({ "kept", "static object array " }) })),
           "with their declared types" }),
        ({ text(variables(load_object("/test/intro/untyped"))), text(({ })),
           "a program without variables" }),
        ({ text(variables(this_object())[0..2]), text(({ "b1", "b2", "counter" })),
           "this object's inherited ones first" }),
    }));
}

// The expected sizes are byte counts of the driver's own structures, so they change when those
// structures or the program typed.c change.
void program_sizes() {
    object typed = load_object("/test/intro/typed");
    object clone = clone_object("/test/intro/typed");
    mapping info = program_info(typed), all = program_info(), none = program_info(clone);
    string *names = ({ "class size", "code size", "function size", "header size",
                       "inherit size", "saved type size", "string size", "total size",
                       "var size" });

    expect_eq(text(sort_array(keys(info), 1)), text(names), "nine entries");
    foreach (string name in names) {
        expect_eq(none[name], 0, "a clone gives zero " + name);
        expect(all[name] >= info[name], "the sum over all programs covers one: " + name);
    }
    // typed.c has five functions with its initialiser, and they take 1 + 3 + 0 + 2 + 0 = 6
    // arguments, so the saved types need 2 * 5 + 2 * 6 = 22 bytes. Its class needs 8 + 2 * 4 = 16.
    check(({
        // 2 bytes per own function's type start, and per argument of each.
        ({ info["saved type size"], 2 * 5 + 2 * (1 + 3 + 0 + 2 + 0),
           "saved type size: type starts and argument types" }),
        // A name pointer and a type per own variable.
        ({ info["var size"], 10, "var size: one variable" }),
        // One class record of 8 bytes and two members of 4.
        ({ info["class size"], 8 + 2 * 4, "class size: one class of two members" }),
        ({ info["inherit size"], 0, "no inherits" }),
        ({ program_info(load_object("/test/intro/leaf"))["inherit size"] > 0, 1,
           "one inherit" }),
        ({ program_info(load_object("/test/intro/untyped"))["class size"], 0,
           "class size without classes" }),
        ({ info["header size"], program_info(load_object("/test/intro/leaf"))["header size"],
           "one header per program" }),
        ({ info["total size"] > info["code size"] + info["function size"], 1,
           "the block holds more than the code and the functions" }),
    }));
    destruct(clone);
}

// fill() has to run before the summary is taken, and the two clones must exist by then. The checks
// are exact because nothing else holds the values in holder.
void summaries() {
    object holder = load_object("/test/intro/holder");
    object c1 = clone_object("/test/intro/counted"), c2 = clone_object("/test/intro/counted");
    mapping all, mine;

    // With the blueprint there are three objects of this program, hence the 3 * 8 expected for its
    // variable n.
    load_object("/test/intro/counted");
    holder->fill();
    all = memory_summary();
    mine = all["test/intro/holder.c"];
    // The 8 at the end of a sum is the variable's own slot. For shared_a, the inner array of 12 +
    // 8 = 20 bytes counts as 10 for each of its two holders, so the total is 12 + 2 * (10 + 8) + 8
    // = 56. For deep, a level is the slot of 8 that holds an array plus the array's own 12, so the
    // variable's slot is already part of 20 * 100 = 2000.
    check(({
        ({ mine["number"], 8, "a number: its slot" }),
        ({ mine["text"], (4 + 5) + 8, "a private string of 4 characters" }),
        ({ mine["list"], (12 + 8 + 8) + 8, "an array of two numbers" }),
        // The inner array has two holders: each counts half of it.
        ({ mine["shared_a"], (12 + 2 * ((12 + 8) / 2 + 8)) + 8,
           "an array holding one array twice" }),
        ({ mine["buf"], (5 + 11) + 8, "a buffer of 5 bytes" }),
        ({ mine["map"], (20 + (4 + 8 + 8)) + 8, "a mapping of one entry" }),
        // Levels 1 to 100 count 20 bytes each and more; level 101 and
        // below count nothing.
        ({ mine["deep"], 20 * 100, "150 nested arrays count their first 100 levels" }),
        ({ mine["shallow"], (12 + 8) + 8, "a shallow value after a deep one" }),
        ({ mine["shared_b"], 8, "a variable holding 0" }),
        ({ mine["local_fp"], (16 + 2) + 8, "a pointer to a local function" }),
        ({ mine["bound_fp"], (((12 + 8) + 8) + 8 + 2) + 8,
           "a pointer with a bound argument counts its argument array" }),
        ({ mine["functional_fp"], (16 + 16) + 8, "a functional" }),
        ({ mine["efun_fp"], (16 + 2) + 8, "an efun pointer" }),
        ({ mine["instance"], (12 + 8 + 8) + 8, "a class instance of two members" }),
        ({ all["test/intro/counted.c"]["n"], 3 * 8,
           "a program's clones add into one entry" }),
        ({ all["test/introspection.c"]["b1"], 8,
           "an inherited variable is listed by its name" }),
    }));

    // Done after the exact checks above, which still expect shared_b to hold 0.
    holder->fill_cycle();
    mine = memory_summary()["test/intro/holder.c"];
    expect(mine["shared_b"] > 8, "an array holding itself twice is estimated, and promptly");
    // The estimate of shared_b gives up partway, and that must not affect the variables that
    // follow.
    expect_eq(mine["shallow"], (12 + 8) + 8, "the variables after it still count");
    // Takes the array's references to itself away, so that its memory can be freed.
    holder->clear_cycle();
    destruct(c1);
    destruct(c2);
}

// The first part asks whether a program could be replaced; the last part starts a real
// replacement, which after_a_pass() checks later.
void replacing() {
    object only = load_object("/test/intro/only_create");
    object other = load_object("/test/intro/other");
    function f;

    // The second argument lists own functions that may be there besides create. only_create has
    // pointer() of its own, so it passes when that name is listed and fails without it. The
    // prototype later() does not stand in the way.
    check(({
        ({ replaceable(only, ({ "pointer" })), 1, "create, a prototype and a listed name" }),
        ({ replaceable(only), 0, "a function not listed" }),
        ({ replaceable(only, ({ })), 0, "an empty list allows only create" }),
        ({ replaceable(only, ({ 1, "pointer" })), 1, "items that are not names are ignored" }),
        ({ replaceable(other, ({ "other" })), 1, "inherited functions do not count" }),
        ({ replaceable(other, ({ "pointer" })), 0, "but its own do" }),
        ({ replaceable(load_object("/test/intro/untyped"), ({ "f" })), 1,
           "a program without create" }),
        ({ replaceable(find_object("/secure/simul_efun"),
                       functions(find_object("/secure/simul_efun"))), 0,
           "never the simul_efun object" }),
    }));
    // The pointer refers to create in that program, so it would be left without its function if
    // the program were exchanged.
    f = only->pointer();
    expect_eq(replaceable(only, ({ "pointer" })), 0, "a function pointer into the program");
    // Drops the last reference to the pointer, which frees it at once and lets the program be
    // replaced again.
    f = 0;
    expect_eq(replaceable(only, ({ "pointer" })), 1, "no longer once it is gone");
    expect_eq(query_replaced_program(), 0, "a program never replaced");
    expect_eq(query_replaced_program(only), 0, "of another object");
    // Kept in a variable of this object, because the result cannot be seen until this function has
    // long returned.
    replaced = new("/test/rp/top");
    replaced->replace("/test/rp/base");
    expect_eq(query_replaced_program(replaced), 0, "a replacement still pending");
}

void variables_by_name() {
    // These rows are evaluated before the stores below, while counter is still 0 and kept still
    // holds its mapping. Comparing kept with == shows that the very same mapping comes back.
    check(({
        ({ fetch_variable("counter"), 0, "fetch_variable of an own variable" }),
        ({ fetch_variable("kept"), kept, "gives the value itself, not a copy" }),
        ({ catch(fetch_variable("nothing")), "*No variable named 'nothing'!\n",
           "fetch_variable of an unknown name" }),
        ({ catch(store_variable("nothing", 1)), "*No variable named 'nothing'!\n",
           "store_variable of an unknown name" }),
    }));
    store_variable("counter", 5);
    expect_eq(counter, 5, "store_variable sets the variable");
    store_variable("b1", 7);
    expect_eq(b1, 7, "also an inherited one");
    expect_eq(fetch_variable("b1"), 7, "which fetch_variable reads");
    // kept is declared a mapping, yet it takes the string: the declared type does not stop a store
    // by name. Anything that needs the mapping has to come before this.
    store_variable("kept", "replaced");
    expect_eq(kept, "replaced", "the old value is replaced");
}

// The object given an inherited program in place of its own.
void after_a_pass() {
    // Needs replacing() and then a pass of the main loop before it. The name comes with its ".c"
    // here, although replace() was given the path without one.
    expect_eq(query_replaced_program(replaced), "/test/rp/base.c",
              "the program that replaced the object's own");
    expect_eq(text(sort_array(functions(replaced), 1)),
              text(({ "query_a", "query_b", "set", "who" })),
              "functions lists those of the replacing program");
    expect_eq(text(variables(replaced)), text(({ "a", "b" })), "and variables its variables");
    destruct(replaced);
}

// after_a_pass() is not called here, since the object that replacing() leaves behind still has its
// old program at this point.
void run() {
    copies();
    function_lists();
    variable_lists();
    program_sizes();
    summaries();
    replacing();
    variables_by_name();
}
