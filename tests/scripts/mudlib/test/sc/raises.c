// A reset that raises an error.

void reset() { error("reset fails\n"); }
void touch() {}
