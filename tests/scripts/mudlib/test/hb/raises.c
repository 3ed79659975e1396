// Its heart beat raises an ordinary error every time.

int count;

void create() { set_heart_beat(1); }

void heart_beat() {
    int zero;
    count++;
    count = count / zero;
}

int query_count() { return count; }
