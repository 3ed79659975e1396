// Set-up shared by the fuzz targets: the value machinery with small limits
// (so that the limit errors are reached too), run in a scratch directory of
// its own that stands for the mudlib.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "base/config.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/mapping.h"
#include "values/stralloc.h"

inline char fuzz_dir[64];

// The scratch directory goes with the process, with the one file in it.
inline void fuzz_remove_dir() {
    unlink("fuzz.o");
    rmdir(fuzz_dir);
}

inline void fuzz_start() {
    config_int[CFG_HASH_TABLE_SIZE - BASE_CONFIG_INT] = 1024;
    config_int[CFG_MAX_MAPPING_SIZE - BASE_CONFIG_INT] = 200;
    init_strings();
    init_constant_values();
    max_array_size = 200;
    max_buffer_size = 4096;
    max_string_length = 100000;
    // In memory when the system offers it: each input is written as a file.
    char shm[] = "/dev/shm/orvex-fuzz-XXXXXX", tmp[] = "/tmp/orvex-fuzz-XXXXXX";
    const char *dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    if (!dir || chdir(dir) != 0) {
        perror("fuzz scratch directory");
        abort();
    }
    snprintf(fuzz_dir, sizeof fuzz_dir, "%s", dir);
    atexit(fuzz_remove_dir);
}
