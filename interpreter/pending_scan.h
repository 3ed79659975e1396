// Stand-in until sscanf and parse_command are built: the handlers of their
// instructions, which read their operand from pc.
#pragma once

void f_sscanf();
void f_parse_command();
