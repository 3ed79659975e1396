// The driver's clock, the calendar and microsecond clocks, and the
// process's processor time.
#include "base/clock.h"

#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <sys/time.h>

int64_t current_time;

int64_t get_current_time() {
    return static_cast<int64_t>(time(nullptr));
}

const char *time_string(int64_t t) {
    // The ctime form, with the C locale's names whatever the environment's
    // locale says, written with snprintf so that no year can overrun it.
    static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static char text[64];
    time_t when = static_cast<time_t>(t);
    struct tm parts;
    if (!localtime_r(&when, &parts)) {
        text[0] = '\0';
        return text;
    }
    snprintf(text, sizeof text, "%s %s%3d %02d:%02d:%02d %lld\n", days[parts.tm_wday],
             months[parts.tm_mon], parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
             static_cast<long long>(parts.tm_year) + 1900);
    return text;
}

void get_usec_clock(long *sec, long *usec) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    *sec = tv.tv_sec;
    *usec = tv.tv_usec;
}

int get_cpu_times(unsigned long *sec, unsigned long *usec) {
    rusage r;
    if (getrusage(RUSAGE_SELF, &r) < 0) return 0;
    *sec = static_cast<unsigned long>(r.ru_utime.tv_sec + r.ru_stime.tv_sec);
    *usec = static_cast<unsigned long>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
    return 1;
}
