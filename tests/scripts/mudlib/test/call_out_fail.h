// A call-out that fails, kept in an included file: the error's trace must
// name this file and its own line.

void fails() {
    int zero;
    zero = 1 / zero;
}
