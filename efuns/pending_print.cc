// stand-in until the clock utilities are built
#include <sys/time.h>

#include "interpreter/pending.h"

#define WEAK __attribute__((weak))

WEAK void get_usec_clock(long *sec, long *usec) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    *sec = tv.tv_sec;
    *usec = tv.tv_usec;
}
