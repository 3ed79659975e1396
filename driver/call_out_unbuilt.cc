// Stand-ins until call-outs are built: call_out raises "not built yet", so
// no call-out ever exists and the pass only moves the driver's clock. Weak:
// the real definitions replace them.
#include "base/clock.h"
#include "driver/call_out.h"

#define WEAK __attribute__((weak))

WEAK void call_out() {
    catch_up_with_real_time();
}
WEAK void remove_all_call_out(object_t *) {}
WEAK void reclaim_call_outs() {}
WEAK int print_call_out_usage(outbuffer_t *, int) {
    return 0;
}
