// Array work on 200,000 integers: allocate, fill with pseudo-random values,
// sort and sum. A Vyn array holds at most 65,535 items, so the integers are
// kept in four arrays of 50,000 (the Lua and Python programs do the same).

int run(int k) {
    int *a;
    int c, i, x, sum;

    x = 12345;
    for (c = 0; c < 4; c++) {
        a = allocate(50000);
        for (i = 0; i < 50000; i++) {
            x = (x * 1103515245 + 12345) & 0x7fffffff;
            a[i] = x;
        }
        a = sort_array(a, 1);
        for (i = 0; i < 50000; i++)
            sum += a[i] & 1023;
        // The middle element depends on the order, so a broken sort shows.
        sum += a[25000] % 1000;
    }
    return sum;
}
