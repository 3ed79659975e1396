// Its create raises an error.

void create() {
    int zero;
    zero = 1 / zero;
}
