// An object with four variables, cloned by /bench/clones.

int a, b, c, d;
