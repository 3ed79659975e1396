// The driver's clock and the microsecond clock.
#include "base/clock.h"

#include <ctime>
#include <sys/time.h>

int64_t current_time;

void catch_up_with_real_time() {
    int64_t now = time(nullptr);
    if (now > current_time) current_time = now;
}

void get_usec_clock(long *sec, long *usec) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    *sec = tv.tv_sec;
    *usec = tv.tv_usec;
}
