// A plain object: counts its create calls and keeps a mark.

int created;
int mark;

void create() {
    created++;
}

int query_created() { return created; }
void set_mark(int m) { mark = m; }
int query_mark() { return mark; }
