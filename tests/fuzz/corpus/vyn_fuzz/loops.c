// Loops of every kind nested in each other, by value and by reference,
// left by return, break and continue.
mixed *pairs(mixed *a, mapping m, string s) {
    mixed *r = ({ });
    foreach (mixed x in a)
        foreach (mixed k, mixed v in m)
            foreach (int c in s)
                r += ({ x, k, v, c });
    return r;
}

int find(mixed *a, mixed *b) {
    foreach (mixed x in a)
        foreach (mixed y in b)
            if (x == y)
                return x;
    return -1;
}

string shout(string s) {
    // With ref, c stands for the character inside s, so the subtraction changes s itself: "abc"
    // becomes "ABC", 32 being the distance between the cases in ASCII.
    foreach (int ref c in s)
        if (c >= 'a' && c <= 'z')
            c -= 32;
    return s;
}

int loops() {
    int n, i = 5;
    mixed *a = ({ 1, 2, 3 });
    mapping m = ([ "a": 1, "b": 2 ]);
    for (int j = 0; j < 10; j++) {
        // The reference writes back into a: the first pass turns ({ 1, 2, 3 }) into ({ 2, 3, 3 })
        // and breaks at the last element.
        foreach (int ref x in a) {
            if (x > 2)
                break;
            x++;
        }
        while (i--)
            foreach (string k, int ref v in m) {
                if (v == 3)
                    continue;
                v += j;
                n++;
            }
        do
            n--;
        while (n > 100);
    }
    return n + find(a, ({ 3, 4 })) + sizeof(pairs(a, m, "xy")) + sizeof(shout("abc"));
}

void create() {
    loops();
}
