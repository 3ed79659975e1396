// A plain object: counts its create calls.

int created;

void create() {
    created++;
}

int query_created() {
    return created;
}
