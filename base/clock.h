// The driver's clock, the calendar and microsecond clocks, and the
// process's processor time.
#pragma once

#include <cstdint>

// The driver's clock in calendar seconds: set at start-up, then moved only
// by the call-out pass, so that it never runs ahead of real time.
extern int64_t current_time;

// The calendar time in seconds.
int64_t get_current_time();
// The 24-character date text of t with its newline ("Thu Jan  1 00:00:00
// 1970\n"), in a static buffer valid until the next call; the empty text
// when the system cannot express t.
const char *time_string(int64_t t);

// The time of day in seconds and microseconds.
void get_usec_clock(long *sec, long *usec);

// The process's user time plus system time, seconds and microseconds summed
// separately (the microseconds are not carried into the seconds). Returns 1,
// or 0 when the system cannot tell.
int get_cpu_times(unsigned long *sec, unsigned long *usec);
