// The driver's clock and the microsecond clock.
#pragma once

#include <cstdint>

// The driver's clock in calendar seconds: set at start-up, then moved only
// by the call-out pass, so that it never runs ahead of real time.
extern int64_t current_time;

// Moves current_time up to the calendar time (never back).
void catch_up_with_real_time();

// The time of day in seconds and microseconds.
void get_usec_clock(long *sec, long *usec);
