// Master of the world whose traces show the values of arguments and locals
// (values.config): it keeps the locals of the innermost frame of the latest
// caught error, as they were while that frame still ran.

mixed *caught_locals;
string caught_locals_text;

string *epilog(int eflag) {
    return ({ "/test/values/runner" });
}

void preload(string file) {
    load_object(file)->preloaded();
}

string error_handler(mapping err, int caught) {
    mixed *trace = err["trace"];
    caught_locals = sizeof(trace) ? trace[sizeof(trace) - 1]["locals"] : 0;
    caught_locals_text = sprintf("%O", caught_locals);
    return caught ? 0 : "uncaught error: " + err["error"];
}

mixed *query_caught_locals() { return caught_locals; }
string query_caught_locals_text() { return caught_locals_text; }
