// Registered right after remove_self: no cycle may skip it.

int count;

void create() { set_heart_beat(1); }
void heart_beat() { count++; }
int query_count() { return count; }
