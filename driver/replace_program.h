// Program replacement (not built yet; stand-ins:
// driver/replace_program_unbuilt.cc). replace_program_pending, which the
// interpreter asks, is in interpreter/upcalls.h.
#pragma once

// Carries out the pending replacements (start of every main-loop pass).
void replace_programs();
