// Inherited first by the holder: its variables come first in a save file.

int base_count;
static int base_hidden;

void set_base(int count, int hidden) {
    base_count = count;
    base_hidden = hidden;
}
int query_base_count() { return base_count; }
int query_base_hidden() { return base_hidden; }
