// Turns its own heart beat off in its first one.

int calls;

void create() { set_heart_beat(1); }
void heart_beat() { calls++; set_heart_beat(0); }
int query_calls() { return calls; }
