// stand-in until the connection record is built: the fields of interactive_t
// that the command-verb dispatcher reads and writes (the pending notify_fail
// message). The network layer's definition of the record replaces this
// header.
#pragma once

#include "driver/sentence.h"

constexpr int I_NOTIFY_FAIL_FUNC = 0x200; // default_err_message is a function pointer

struct interactive_t {
    string_or_func default_err_message; // the notify_fail message, or null
    int iflags;
};
