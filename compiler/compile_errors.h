// Compile errors and warnings: counted errors (at most six reported, the next
// one stops the lexer) and warnings shown only under #pragma warnings.
#pragma once

extern int num_parse_error;

void yyerror(const char *msg);
void yywarn(const char *msg);
