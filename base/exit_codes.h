// Exit statuses of the driver process.
#pragma once

constexpr int EXIT_STARTUP_ERROR = -1;
constexpr int EXIT_MASTER_SHUTDOWN = 0;
constexpr int EXIT_OUT_OF_MEMORY = 3;
