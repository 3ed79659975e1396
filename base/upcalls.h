// What the bottom layer calls in the layers above it; the driver implements
// these (driver/error_report.cc). Nothing else in base/ reaches up.
#pragma once

// Reports the error whose text is err (with its leading "*") and unwinds to
// the innermost error context.
[[noreturn]] void error_handler(char *err);

// The driver's part of a fatal error: where it happened, the trace and the
// master's crash apply. Returns, and fatal then aborts.
void report_fatal_error(const char *msg);
