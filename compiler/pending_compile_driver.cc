// stand-in until the compile driver is built: work areas, error counting and
// the file table, with the obvious minimal behaviour.
// Every definition is weak, so that the real one replaces it.
#include <cstring>

#include "compiler/compile_state.h"
#include "driver/debug_log.h"
#include "driver/xalloc.h"

__attribute__((weak)) mem_block_t mem_block[NUMAREAS];
__attribute__((weak)) int *comp_def_index_map = nullptr;
__attribute__((weak)) int num_parse_error = 0;
__attribute__((weak)) char *current_file = nullptr;
__attribute__((weak)) int current_file_id = 0;

__attribute__((weak)) char *allocate_in_mem_block(int area, int size) {
    mem_block_t &mb = mem_block[area];
    uint32_t need = mb.current_size + static_cast<uint32_t>(size);
    if (need > mb.max_size) {
        uint32_t cap = mb.max_size ? mb.max_size : 4096;
        while (cap < need)
            cap *= 2;
        mb.block = static_cast<char *>(xrealloc(mb.block, cap));
        mb.max_size = cap;
    }
    char *p = mb.block + mb.current_size;
    mb.current_size = need;
    return p;
}

__attribute__((weak)) void yyerror(const char *msg) {
    num_parse_error++;
    debug_message("/%s line %d: %s\n", current_file ? current_file : "", current_line, msg);
}

__attribute__((weak)) void yywarn(const char *msg) {
    if (pragmas & PRAGMA_WARNINGS)
        debug_message("/%s line %d: Warning: %s\n", current_file ? current_file : "", current_line,
                      msg);
}

// A stretch longer than a pair's 16-bit count is split into several pairs of
// the same file, which the line lookup adds up to the same lines.
__attribute__((weak)) void save_file_info(int file_id, int lines) {
    do {
        int part = lines > 0xffff ? 0xffff : lines;
        uint16_t pair[2] = {static_cast<uint16_t>(part), static_cast<uint16_t>(file_id)};
        std::memcpy(allocate_in_mem_block(AREA_FILE_INFO, sizeof pair), pair, sizeof pair);
        lines -= part;
    } while (lines > 0);
}
