// The object that /test/call_cache calls into, each function more than once.

int calls;

int add(int a, int b) {
    calls++;
    return a + b;
}
int pair(int a, int b) { return a * 10 + b; }
string hello(string who) { return "hello " + who; }
object caller() { return previous_object(); }
object me() { return this_object(); }
protected int hidden() { return 1; }
int divide(int x) { return 10 / x; }
int vanish() {
    destruct(this_object());
    return 7;
}
mixed *both(mixed a, mixed b) { return ({ a, b }); }
int query_calls() { return calls; }
