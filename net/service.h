// The network's part of each main-loop pass: telling the readiness wait
// what each descriptor is waited for, and serving what it found ready.
#pragma once

#include <cstdint>

// Sets the interest of every listening port, user and script socket.
void make_selectmasks();
// Waits for readiness at most timeout_ms; the number of ready descriptors.
int wait_for_network(int64_t timeout_ms);
// Serves the descriptors the last wait found ready.
void process_io();
