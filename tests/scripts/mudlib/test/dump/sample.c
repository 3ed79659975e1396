// The object whose program the dump tests describe: a variable, a string
// with a newline, a local call, a simul_efun call and two switches.

int visits;
string greeting = "hello\nthere";

string greet(string who) {
    visits++;
    return greeting + " " + who;
}

int kind(mixed x) {
    switch (x) {
    case 0: return 1;
    case 1..5: return 2;
    }
    return 0;
}

int word(string w) {
    switch (w) {
    case "text": return 3;
    case "more": return 4;
    }
    return 0;
}

void checks() {
    expect(greet("you") != "", "never called");
}
