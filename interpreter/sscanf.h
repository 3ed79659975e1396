// sscanf: the handler of its instruction (which reads its operand from pc),
// the engine that takes a string apart by a format, and its float reader.
#pragma once

#include "values/svalue.h"

void f_sscanf();

// Scans the string s0 by the format s1 into num_arg result slots, the first
// value into arg and each further one into the slot below; slots that get no
// value are left as they are. Returns the count of conversions that matched.
// Both must be strings (bad argument 1 or 2 otherwise).
int inter_sscanf(svalue_t *arg, svalue_t *s0, svalue_t *s1, int num_arg);

// Reads an optionally signed decimal number with an optional fraction (no
// exponent) after optional white space. *endptr (when endptr is not null)
// gets the position after it, or nptr when no digit was read.
float _strtof(const char *nptr, const char **endptr);
