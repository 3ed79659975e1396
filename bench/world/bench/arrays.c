// Array work: allocate 200,000 slots, fill them with pseudo-random integers,
// sort them and sum them.

int run(int k) {
    int *a;
    int i, x, sum;

    a = allocate(200000);
    x = 12345;
    for (i = 0; i < 200000; i++) {
        x = (x * 1103515245 + 12345) & 0x7fffffff;
        a[i] = x;
    }
    a = sort_array(a, 1);
    for (i = 0; i < 200000; i++)
        sum += a[i] & 1023;
    // The middle element depends on the order, so a broken sort shows.
    return sum + a[100000] % 1000;
}
