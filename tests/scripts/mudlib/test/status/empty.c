// A program that defines no functions at all.

int nothing;
