// Mapping work: 200,000 inserts under string keys, then 200,000 lookups.

string *keys;

// The keys are made once, outside the timed runs.
void setup() {
    int i;

    keys = allocate(200000);
    for (i = 0; i < 200000; i++)
        keys[i] = "k" + i;
}

int run(int k) {
    mapping m = ([ ]);
    int i, sum;

    for (i = 0; i < 200000; i++)
        m[keys[i]] = i;
    for (i = 0; i < 200000; i++)
        sum += m[keys[i]] & 1023;
    return sum + sizeof(m);
}
