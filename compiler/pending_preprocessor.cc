// stand-in until the preprocessor is built: its line state and pragmas.
// Every definition is weak, so that the real one replaces it.
#include "compiler/compile_state.h"

__attribute__((weak)) int pragmas = 0;
__attribute__((weak)) int current_line = 1;
__attribute__((weak)) int current_line_base = 0;
__attribute__((weak)) int current_line_saved = 0;
