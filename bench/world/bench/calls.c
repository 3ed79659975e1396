// call_other between two objects: 1,000,000 calls of a function in
// /bench/callee.

object other;

void setup() {
    other = load_object("/bench/callee");
}

int run(int k) {
    int i, s;

    for (i = 0; i < 1000000; i++)
        s = other->add(s, 1);
    return s;
}
