// Values nested far deeper than the C stack could follow one level per
// call (a heart beat can build any depth): building them, printing them
// and letting them go.

#define DEPTH 300000

class node {
    mixed next;
}

// One more level of the given kind around v; kind 4 takes the kinds in turn.
mixed wrap(mixed v, int kind) {
    switch (kind) {
    case 0:
        return ({ v });
    case 1:
        return ([ "in": v ]);
    case 2:
        return new(class node, next: v);
    default:
        return (: $(v) :); // a function pointer holding v as a bound argument
    }
}

mixed build(int kind) {
    mixed v = 0;
    for (int i = 0; i < DEPTH; i++) {
        if (i % 5000 == 0)
            budget_call(0);
        v = wrap(v, kind == 4 ? i % 4 : kind);
    }
    return v;
}

mixed shared_twice; // holds one array twice at every level

void run() {
    string *names = ({ "arrays", "mappings", "classes", "function pointers", "all kinds" });
    for (int kind = 0; kind < 5; kind++) {
        int before = memory_info();
        mixed v = build(kind);
        budget_call(0);
        if (kind != 2) // class instances are not in the statistics
            expect(memory_info() > before + DEPTH * 16, names[kind] + ": the nested value takes memory");
        expect(sizeof(sprintf("%O", v)) < 2000, names[kind] + ": printing cuts the nesting");
        v = 0;
        expect(memory_info() <= before + 1000, names[kind] + ": releasing frees every level");
    }
    // 2^60 paths through 60 arrays: the estimate of the object's data ends.
    shared_twice = ({ });
    for (int i = 0; i < 60; i++)
        shared_twice = ({ shared_twice, shared_twice });
    expect(memory_info(this_object()) > 60 * 32, "memory_info of an object holding a shared value");
    shared_twice = 0;
}
