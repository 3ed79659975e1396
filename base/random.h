// The driver's pseudo-random numbers (seeded at start-up).
#pragma once

// A number from 0 to n - 1 for n above 0; 0 otherwise.
int random_number(int n);
