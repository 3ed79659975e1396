// The object that /bench/calls calls into.

int add(int a, int b) {
    return a + b;
}
