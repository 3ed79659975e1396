// A counting loop: 10 million additions into a local variable.

int run(int k) {
    int i, total;

    for (i = 0; i < 10000000; i++)
        total += 3;
    return total;
}
