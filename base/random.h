// The driver's pseudo-random numbers.
#pragma once

// Seeds the generator (start-up seeds it with the calendar time).
void seed_random(long seed);
// A number from 0 to n - 1 for n above 0; 0 otherwise. Seeds the generator
// with the calendar time when nothing has seeded it yet.
int random_number(int n);
