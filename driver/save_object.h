// Object save files (one line per saved variable, written to a temporary
// file that then replaces the save file) and the save text of single values.
#pragma once

#include "values/svalue.h"

// The back end of save_object: 1 when the save file was written and moved
// into place; 0 for a destructed object or a failed write (the old save file
// is then untouched and the debug log says why). A refused path or a
// temporary file that cannot be made raises an error.
int save_object(object_t *ob, const char *file, int save_zeros);
// The back end of restore_object: 1 when a non-empty file was read; 0 when
// it is missing or empty or ob is destructed. Bad lines raise errors; the
// variables restored before them keep their new values.
int restore_object(object_t *ob, const char *file, int noclear);

// A new malloced string with the save text of var.
char *save_variable(const svalue_t *var);
// Reads str into var (which holds no value); bad text raises an error and
// leaves var the number 0.
void restore_variable(svalue_t *var, const char *str);

// The variable index of name in an object of prog (inherited ones first), or
// -1; with check_nosave a variable that is not saved counts as absent. *type
// gets the variable's declared type and modifiers.
int find_global_variable(program_t *prog, const char *name, int *type, int check_nosave);
// Sets every variable that a save would write to the undefined zero.
void clear_non_statics(object_t *ob);
