// stand-in until sscanf and parse_command are built
#include "base/errors.h"
#include "interpreter/pending_scan.h"

__attribute__((weak)) void f_sscanf() {
    error("sscanf is not built yet.\n");
}
__attribute__((weak)) void f_parse_command() {
    error("parse_command is not built yet.\n");
}
