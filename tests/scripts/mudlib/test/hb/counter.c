// A heart beat of interval 1 that counts its calls and sees who the
// command giver is.

int count;
mixed player = "never called";

void create() { set_heart_beat(1); }
void heart_beat() { count++; player = this_player(); }
int query_count() { return count; }
mixed query_player() { return player; }
