// A blueprint with a heart beat; its clones have none.

void create() {
    if (!clonep())
        set_heart_beat(1);
}

void heart_beat() { }
