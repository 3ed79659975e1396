// Counts its resets; a reset may destruct another object.

int resets;
object victim;

void reset() {
    resets++;
    if (victim)
        destruct(victim);
}
int query_resets() { return resets; }
void set_victim(object ob) { victim = ob; }
void touch() {}
