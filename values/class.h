// Class instances: array blocks of type T_CLASS, one slot per member.
#pragma once

#include "values/array.h"

struct class_def_t;

array_t *allocate_class(class_def_t *cls, int has_values);
array_t *allocate_class_by_size(int size);
array_t *allocate_empty_class_by_size(int size);
void free_class(array_t *p);
void dealloc_class(array_t *p);
