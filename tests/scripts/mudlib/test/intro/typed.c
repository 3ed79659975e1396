// Functions whose argument types the program keeps, and a variable with an
// initialiser (the program then has a variable initialiser function).
#pragma save_types

class pair {
    int first;
    string second;
}

int counter = 1;

void f(int a) { counter += a; }
string g(object o, mixed *m, class pair p) { return ""; }
static int h() { return 0; }
varargs int *v(int a, float b) { return ({ a }); }
