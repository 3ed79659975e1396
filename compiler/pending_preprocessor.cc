// stand-in until the preprocessor is built: its line state and pragmas.
#include "compiler/compile_state.h"

int pragmas = 0;
int current_line = 1;
int current_line_base = 0;
int current_line_saved = 0;
