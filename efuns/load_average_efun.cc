// The query_load_average efun: commands and compiled lines per second.
#include "compiler/efun_table.h"
#include "driver/backend.h"
#include "values/value_stack.h"

void f_query_load_average() {
    copy_and_push_string(query_load_av());
}
