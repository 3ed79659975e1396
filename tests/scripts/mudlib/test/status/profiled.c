// An object with two variables and three functions, for the status tests:
// its profile, its record, program and variables.

int count;
string word;

void create() {
    count = 5;
    word = "hi";
}

int tick() { return ++count; }
int unused() { return 0; }
