// The driver's clock for scripts: time, uptime, ctime and localtime.
#include <cstring>
#include <ctime>

#include "base/clock.h"
#include "compiler/efun_table.h"
#include "driver/startup.h"
#include "interpreter/frame.h"
#include "values/array.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

void f_time() {
    push_number(static_cast<int32_t>(current_time));
}

void f_uptime() {
    push_number(static_cast<int32_t>(current_time - boot_time));
}

// The 24 characters of the C library's date text, without its newline.
void f_ctime() {
    time_t t = sp->u.number;
    char buf[64];
    if (!ctime_r(&t, buf)) buf[0] = '\0';
    buf[strcspn(buf, "\n")] = '\0';
    pop_stack();
    copy_and_push_string(buf);
}

// Seconds, minutes, hours, day of the month, month, year, day of the week,
// day of the year; then the GMT offset and the zone name (both 0) and the
// daylight-saving flag (-1), which the driver does not report.
void f_localtime() {
    time_t t = sp->u.number;
    tm parts{};
    localtime_r(&t, &parts);
    const int32_t fields[] = {parts.tm_sec,
                              parts.tm_min,
                              parts.tm_hour,
                              parts.tm_mday,
                              parts.tm_mon,
                              parts.tm_year + 1900,
                              parts.tm_wday,
                              parts.tm_yday,
                              0,
                              0,
                              -1};
    array_t *a = int_allocate_array(11);
    for (int i = 0; i < 11; i++)
        a->item[i].u.number = fields[i];
    pop_stack();
    push_refed_array(a);
}
