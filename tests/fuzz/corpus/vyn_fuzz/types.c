// Strict types, varargs, references as arguments, and moves of locals
// under the optimizer.
#pragma strict_types
#pragma optimize

void swap(mixed ref a, mixed ref b) {
    mixed t = a;
    a = b;
    b = t;
}

varargs int add(int a, int b, int c) {
    return a + b + c;
}

float mix(int i, float f) {
    return i * f + 1.5;
}

string moves() {
    mixed *list = allocate(3);
    int n = sizeof(list);
    string s = "x", t = "y";
    swap(ref s, ref t);
    return s + t + n + add(1) + add(1, 2, 3) + mix(2, 0.25);
}

void create() {
    moves();
}
