// stand-in until symbols are built: program strings stored once per shared
// string, without the bucket map and use counts.
// Every definition is weak, so that the real one replaces it.
#include "compiler/compile_state.h"
#include "interpreter/stralloc.h"

__attribute__((weak)) int store_prog_string(const char *text) {
    char *shared = make_shared_string(text);
    mem_block_t &mb = mem_block[AREA_STRINGS];
    char **strings = reinterpret_cast<char **>(mb.block);
    int n = static_cast<int>(mb.current_size / sizeof(char *));
    for (int i = 0; i < n; i++) {
        if (strings[i] == shared) {
            free_string(shared);
            return i;
        }
    }
    char **slot = reinterpret_cast<char **>(allocate_in_mem_block(AREA_STRINGS, sizeof(char *)));
    *slot = shared;
    return n;
}
