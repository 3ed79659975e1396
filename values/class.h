// Class instances: array blocks of type T_CLASS, one slot per member.
#pragma once

#include "values/array.h"

// A class of a program's class table (compiler/program.h): its members
// are class_members[index .. index + size - 1].
struct class_def_t {
    uint16_t name;  // index into strings
    uint16_t type;  // never set: 0
    uint16_t size;  // members
    uint16_t index; // first member in class_members
};

array_t *allocate_class(class_def_t *cls, int has_values);
array_t *allocate_class_by_size(int size);
array_t *allocate_empty_class_by_size(int size);
void free_class(array_t *p);
void dealloc_class(array_t *p);
