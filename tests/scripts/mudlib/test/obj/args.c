// Keeps the arguments its create was given.

mixed *args;

void create(mixed given...) {
    args = given;
}

int query_count() {
    return count(args);
}

mixed query_arg(int i) {
    return args[i];
}
