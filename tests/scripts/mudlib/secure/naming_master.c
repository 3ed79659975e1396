// A master whose object_name apply always fails and that has no
// error_handler: the driver reports every error itself, with a trace that
// asks this master for the name of every object it shows.

string *epilog(int eflag) {
    return ({ "/test/naming/fails", "/test/naming/fails_again", "/test/naming/end" });
}

void preload(string file) {
    load_object(file);
}

string object_name(object ob) {
    int zero;
    return "" + (1 / zero);
}
