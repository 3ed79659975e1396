// The program that the replacement tests' objects are given in place of
// their own.

int a, b;

void set(int x, int y) {
    a = x;
    b = y;
}
int query_a() { return a; }
int query_b() { return b; }
string who() { return "base"; }
