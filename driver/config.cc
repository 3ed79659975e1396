// The configuration file.
#include "driver/config.h"

// Holds the configuration tables and limits; config_init clears the strings and integers but
// leaves ports and limits alone.
char *config_str[NUM_CONFIG_STRS];
int32_t config_int[NUM_CONFIG_INTS];
port_def_t external_port[NUM_EXTERNAL_PORTS];

int max_string_length = 120;
int time_to_clean_up;
int time_to_swap;
int reserved_size;

void config_init() {
    for (auto &s : config_str) s = nullptr;
    for (auto &n : config_int) n = 0;
}
