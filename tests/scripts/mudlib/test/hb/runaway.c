// Its heart beat never ends: the driver turns it off.

int calls;

void create() { set_heart_beat(1); }

void heart_beat() {
    calls++;
    while (1)
        ;
}

int query_calls() { return calls; }
