// Recursive Fibonacci numbers: function calls and integer arithmetic.

int fib(int n) {
    if (n < 2)
        return n;
    return fib(n - 1) + fib(n - 2);
}

int run(int k) {
    return fib(30);
}
