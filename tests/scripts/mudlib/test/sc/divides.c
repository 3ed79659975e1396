// Fails on a known line, both directly and from a call-out, so that its
// traces show whether line numbers survive the swap file.

int zero;

void divide() {
    zero = 1 / zero;
}

void start() {
    call_out("divide", 0);
}
