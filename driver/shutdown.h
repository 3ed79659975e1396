// Shutting the driver down: at the next main-loop pass, at once, or after
// memory ran short.
#pragma once

#include <csignal>

extern volatile sig_atomic_t Orvex_is_being_shut_down;

// Requests a shutdown at the next main-loop pass (also the SIGHUP handler).
void startshutdownOrvex();
// Shuts down at once and exits with exit_code; a nested call skips what the
// outer one has begun and exits as well.
[[noreturn]] void shutdownOrvex(int exit_code);
// The memory-shortage shutdown through the master.
void slow_shut_down(int minutes);
