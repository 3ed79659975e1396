// A master with only the two applies that preloading needs: every other
// apply is missing, so the driver's own defaults decide.

string *epilog(int eflag) {
    // An entry whose create fails, reported without an error_handler.
    return ({ "/test/bad/create_error", "/test/small_runner" });
}

void preload(string file) {
    load_object(file)->preloaded();
}
