// Call-outs (not built yet; stand-ins: driver/call_out_unbuilt.cc).
#pragma once

#include "values/object.h"

struct outbuffer_t;

// The call-out pass (end of every heart-beat cycle): runs the due calls and
// moves the driver's clock up to real time.
void call_out();
void remove_all_call_out(object_t *ob);
// Drops the call-outs of destructed objects (reclaim_objects).
void reclaim_call_outs();
int print_call_out_usage(outbuffer_t *out, int verbose); // returns the bytes held
