// Mapping work: 200,000 inserts under string keys, then 200,000 lookups.

// The keys, made once outside the timed runs: four arrays of 50,000, since
// a Vyn array holds at most 65,535 items.
mixed *keys;

void setup() {
    int c, i;

    keys = allocate(4);
    for (c = 0; c < 4; c++) {
        keys[c] = allocate(50000);
        for (i = 0; i < 50000; i++)
            keys[c][i] = "k" + (c * 50000 + i);
    }
}

int run(int k) {
    mapping m = ([ ]);
    string *ks;
    int c, i, sum;

    for (c = 0; c < 4; c++) {
        ks = keys[c];
        for (i = 0; i < 50000; i++)
            m[ks[i]] = c * 50000 + i;
    }
    for (c = 0; c < 4; c++) {
        ks = keys[c];
        for (i = 0; i < 50000; i++)
            sum += m[ks[i]] & 1023;
    }
    return sum + sizeof(m);
}
