// The object the call tests call into.

mixed *echo(mixed args...) {
    return args;
}

string name() {
    return file_name(this_object());
}

object who_called() {
    return previous_object();
}

object *all_callers() {
    return previous_object(-1);
}

protected string secret() {
    return "secret";
}

int self_destruct() {
    destruct(this_object());
    return 42;
}
