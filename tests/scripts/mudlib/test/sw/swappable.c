// An object whose program goes to the swap file and back: an inherit, a
// class, strings, a mapping and an error on a known line.

inherit "/test/sw/part";

class pair { int left; string right; }

mapping names = ([ "one": 1, "two": 2 ]);
int zero;

mixed compute() {
    class pair p = new(class pair);
    p->left = bump();
    p->right = "swapped " + sprintf("%d", names["two"]);
    return ({ p->left, p->right, sizeof(names) });
}

void divide() {
    zero = 1 / zero;
}

void fail_later() { call_out("divide", 0); }
