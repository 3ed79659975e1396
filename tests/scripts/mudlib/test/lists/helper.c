// A helper for the callback tests: functions that the efuns call by name in
// another object, one that destructs its own object, and a list of
// everything it was called with.

int mark;
mixed *calls = ({ });

void set_mark(int m) { mark = m; }
int query_mark() { return mark; }
mixed *query_calls() { return calls; }

mixed add_mark(mixed x, mixed extra) {
    calls += ({ x });
    return x + mark + extra;
}
mixed add_marks(mixed key, mixed value, mixed extra) {
    calls += ({ key });
    return value + mark + extra;
}
int vanish(mixed a, mixed b) {
    destruct(this_object());
    return 1;
}
// objects() with a callback that destructs the current object.
mixed *objects_then_vanish() { return objects("vanish_once"); }
int vanish_once(object ob) {
    if (this_object())
        destruct(this_object());
    return 1;
}
