// sscanf: the handler of its instruction, which reads its operand from pc
// (not built yet; stand-in: interpreter/sscanf_unbuilt.cc).
#pragma once

void f_sscanf();
