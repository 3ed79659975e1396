// Loaded, never cloned: the status tests swap its program out.

int count;

void create() { count = 7; }
int query_count() { return count; }
