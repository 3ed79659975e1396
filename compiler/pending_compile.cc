// stand-in until the compile driver is built: file ids for included files.
// Weak, so that the real definition replaces it.
#include "compiler/compile_files.h"

__attribute__((weak)) int add_program_file(char *, int top) {
    static int next_id;
    if (top) next_id = 1;
    return next_id++;
}
