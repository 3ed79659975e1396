/* Counts its heart beats at interval 2, so after n cycles the count is n / 2, rounded down. */
int count;

void create() { set_heart_beat(2); }
void heart_beat() { count++; }
int query_count() { return count; }
