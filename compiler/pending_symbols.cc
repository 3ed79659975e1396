// stand-in until symbols are built: program strings stored once per text
// (private copies instead of shared strings).
#include <cstring>

#include "compiler/compile_state.h"
#include "driver/xalloc.h"

int store_prog_string(const char *text) {
    mem_block_t &mb = mem_block[AREA_STRINGS];
    char **strings = reinterpret_cast<char **>(mb.block);
    int n = static_cast<int>(mb.current_size / sizeof(char *));
    for (int i = 0; i < n; i++)
        if (std::strcmp(strings[i], text) == 0)
            return i;
    size_t len = std::strlen(text) + 1;
    char *copy = static_cast<char *>(xalloc(len));
    std::memcpy(copy, text, len);
    char **slot = reinterpret_cast<char **>(allocate_in_mem_block(AREA_STRINGS, sizeof(char *)));
    *slot = copy;
    return n;
}
