// Mappings: the node pool, hashing and key equality, lookup, insertion,
// growth, deletion and locking, and the builders of the interpreter and the
// driver.
#include "values/mapping.h"

#include <cstring>

#include "base/config.h"
#include "base/errors.h"
#include "base/xalloc.h"
#include "values/array.h"
#include "values/stralloc.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POISON_NODE_VALUES(n) ASAN_POISON_MEMORY_REGION((n)->values, sizeof((n)->values))
#define UNPOISON_NODE_VALUES(n) ASAN_UNPOISON_MEMORY_REGION((n)->values, sizeof((n)->values))
#else
#define POISON_NODE_VALUES(n) ((void)(n))
#define UNPOISON_NODE_VALUES(n) ((void)(n))
#endif

int num_mappings = 0;
int64_t total_mapping_size = 0;
int total_mapping_nodes = 0;
mapping_node_block_t *mapping_node_blocks = nullptr;
mapping_node_t *free_nodes = nullptr;
mapping_node_t *locked_map_nodes = nullptr;

int max_mapping_size() {
    return CONFIG_INT(CFG_MAX_MAPPING_SIZE);
}

namespace {

constexpr int NODE_BYTES = sizeof(mapping_node_t);

int table_bytes(uint32_t buckets) {
    return static_cast<int>(buckets * sizeof(mapping_node_t *));
}

// The hash of a value word: shifted right by 4 with the sign kept.
uint32_t word_hash(int64_t word) {
    return static_cast<uint32_t>(word >> 4);
}

bool is_locked(const mapping_t *m) {
    return (m->count & MAP_LOCKED) != 0;
}

// A string value becomes a shared string in place, in the caller's slot.
void share_in_place(svalue_t *v) {
    if (v->type != T_STRING || v->subtype == STRING_SHARED) return;
    char *s = v->subtype == STRING_MALLOC ? share_malloced_string(v->u.string)
                                          : make_shared_string(v->u.string);
    free_string_svalue(v);
    v->u.string = s;
    v->subtype = STRING_SHARED;
}

// The node of key in its bucket (key already shared), or null.
mapping_node_t *lookup(const mapping_t *m, const svalue_t *key, uint32_t hash) {
    mapping_node_t *n = m->table[hash & m->table_size];
    switch (key->type) {
    case T_NUMBER:
    case T_REAL: // equal across the two types: the full rule
        for (; n; n = n->next)
            if (msameval(&n->values[0], key)) return n;
        return nullptr;
    case T_STRING: // shared: the same text is the same address
        for (; n; n = n->next)
            if (n->values[0].type == T_STRING && n->values[0].u.string == key->u.string) return n;
        return nullptr;
    default: { // any other key: the same type and the same block
        int64_t word = value_word(key);
        for (; n; n = n->next)
            if (n->values[0].type == key->type && value_word(&n->values[0]) == word) return n;
        return nullptr;
    }
    }
}

// Refuses an entry beyond the maximum mapping size before anything changes;
// temp, when given, is a result under construction that the error releases.
void check_room(const mapping_t *m, mapping_t *temp) {
    int limit = max_mapping_size();
    if (static_cast<int64_t>(MAP_COUNT(m)) < limit) return;
    if (temp) free_mapping(temp);
    error("Mapping exceeded maximum allowed size of %d.\n", limit);
}

// Links a fresh node at the head of the bucket of hash, growing the table
// when the load bound is reached. The caller fills key and value.
mapping_node_t *link_new_node(mapping_t *m, uint32_t hash) {
    uint32_t i = hash & m->table_size;
    if (!m->table[i]) {
        if (m->unfilled > 0) m->unfilled--;
        if (m->unfilled == 0 && growMap(m)) i = hash & m->table_size;
    }
    mapping_node_t *n = new_map_node();
    n->next = m->table[i];
    m->table[i] = n;
    m->count++;
    total_mapping_nodes++;
    total_mapping_size += NODE_BYTES;
    return n;
}

mapping_t *new_mapping_block(uint32_t buckets) {
    auto *m = static_cast<mapping_t *>(xalloc(sizeof(mapping_t)));
    m->ref = 1;
    m->extra_ref = 0;
    m->table = static_cast<mapping_node_t **>(xcalloc(buckets, sizeof(mapping_node_t *)));
    m->table_size = buckets - 1;
    m->unfilled = buckets * 80 / 100;
    m->count = 0;
    num_mappings++;
    total_mapping_size += static_cast<int64_t>(sizeof(mapping_t)) + table_bytes(buckets);
    return m;
}

// Stores a counted copy of src into dest, releasing dest's old value after
// the copy so that both may hold the same block.
void replace_svalue(svalue_t *dest, const svalue_t *src) {
    svalue_t tmp;
    assign_svalue_no_free(&tmp, src);
    free_svalue(dest, "mapping");
    *dest = tmp;
}

void merge_into(mapping_t *m1, mapping_t *m2, int flag, bool replace) {
    if (m1 == m2) return;
    for (uint32_t i = m2->table_size + 1; i-- > 0;) {
        for (mapping_node_t *n = m2->table[i]; n; n = n->next) {
            uint32_t hash = static_cast<uint32_t>(node_hash(n));
            if (mapping_node_t *old = lookup(m1, &n->values[0], hash)) {
                if (replace) replace_svalue(&old->values[1], &n->values[1]);
                continue;
            }
            check_room(m1, flag ? m1 : nullptr);
            mapping_node_t *nn = link_new_node(m1, hash);
            assign_svalue_no_free(&nn->values[0], &n->values[0]);
            assign_svalue_no_free(&nn->values[1], &n->values[1]);
        }
    }
}

// An array of counted copies of the keys (which 0) or values (which 1), in
// traversal order.
array_t *mapping_column(mapping_t *m, int which) {
    array_t *r = allocate_empty_array(static_cast<int>(MAP_COUNT(m)));
    uint32_t k = 0;
    for (uint32_t i = m->table_size + 1; i-- > 0;)
        for (mapping_node_t *n = m->table[i]; n; n = n->next)
            assign_svalue_no_free(&r->item[k++], &n->values[which]);
    return r;
}

} // namespace

// ==== Node pool ====

mapping_node_t *new_map_node() {
    if (!free_nodes) {
        auto *block = static_cast<mapping_node_block_t *>(xalloc(sizeof(mapping_node_block_t)));
        block->next = mapping_node_blocks;
        mapping_node_blocks = block;
        for (int i = MAP_NODES_PER_BLOCK - 1; i >= 1; i--) {
            block->nodes[i].next = free_nodes;
            free_nodes = &block->nodes[i];
            POISON_NODE_VALUES(&block->nodes[i]);
        }
        return &block->nodes[0];
    }
    mapping_node_t *n = free_nodes;
    free_nodes = n->next;
    UNPOISON_NODE_VALUES(n);
    return n;
}

void free_node(mapping_t *m, mapping_node_t *n) {
    if (is_locked(m)) {
        // A reference may point at the value: keep it until the unlock.
        n->values[0].type = T_INVALID;
        n->values[0].u.map = m;
        n->next = locked_map_nodes;
        locked_map_nodes = n;
        return;
    }
    free_svalue(&n->values[1], "free_node");
    n->next = free_nodes;
    free_nodes = n;
    POISON_NODE_VALUES(n);
}

void unlock_mapping(mapping_t *m) {
    m->count &= ~MAP_LOCKED;
    // Take m's nodes off the shared list first: releasing a value may free
    // other blocks, which must find the list consistent.
    mapping_node_t *mine = nullptr;
    mapping_node_t **pp = &locked_map_nodes;
    while (mapping_node_t *n = *pp) {
        if (n->values[0].u.map != m) {
            pp = &n->next;
            continue;
        }
        *pp = n->next;
        n->next = mine;
        mine = n;
    }
    while (mine) {
        mapping_node_t *next = mine->next;
        free_node(m, mine);
        mine = next;
    }
}

// ==== Blocks ====

mapping_t *allocate_mapping(int n) {
    int limit = max_mapping_size();
    if (n > limit) n = limit;
    uint32_t buckets;
    if (n <= static_cast<int>(MAP_MIN_BUCKETS)) {
        buckets = MAP_MIN_BUCKETS;
    } else if (n >= static_cast<int>(MAP_MAX_BUCKETS)) {
        // A larger table is never needed and would let one call spend a
        // large block before anything is stored.
        buckets = MAP_MAX_BUCKETS;
    } else {
        auto w = static_cast<uint32_t>(n);
        w |= w >> 1;
        w |= w >> 2;
        w |= w >> 4;
        if (w & 0xff00) w |= w >> 8;
        buckets = w + 1;
    }
    return new_mapping_block(buckets);
}

namespace {

void release_mapping(void *block) {
    auto *m = static_cast<mapping_t *>(block);
    if (is_locked(m)) unlock_mapping(m);
    uint32_t buckets = m->table_size + 1;
    uint32_t count = MAP_COUNT(m);
    for (uint32_t i = buckets; i-- > 0;) {
        mapping_node_t *n = m->table[i];
        while (n) {
            mapping_node_t *next = n->next;
            free_svalue(&n->values[0], "free_mapping");
            free_node(m, n);
            n = next;
        }
    }
    num_mappings--;
    total_mapping_nodes -= static_cast<int>(count);
    total_mapping_size -= static_cast<int64_t>(sizeof(mapping_t)) + table_bytes(buckets) +
                          static_cast<int64_t>(count) * NODE_BYTES;
    xfree(m->table);
    xfree(m);
}

} // namespace

void dealloc_mapping(mapping_t *m) {
    release_block_later(release_mapping, m);
}

void free_mapping(mapping_t *m) {
    if (--m->ref > 0) return;
    dealloc_mapping(m);
}

// ==== Hashing and equality ====

int svalue_to_int(svalue_t *key) {
    share_in_place(key);
    return static_cast<int>(word_hash(value_word(key)));
}

int node_hash(const mapping_node_t *node) {
    return static_cast<int>(word_hash(value_word(&node->values[0])));
}

int msameval(const svalue_t *a, const svalue_t *b) {
    if (a->type == T_REAL && b->type == T_REAL) return a->u.real == b->u.real;
    // A float and an integer with the same bit pattern are one key; any
    // other pair must agree in type as well as in value word.
    if (a->type != b->type && (a->type | b->type) != (T_REAL | T_NUMBER)) return 0;
    return value_word(a) == value_word(b);
}

// ==== Lookup, insertion, deletion ====

namespace {

// The value slot of the string key whose shared string is s, or const0u.
svalue_t *find_shared_key(const mapping_t *m, const char *s) {
    uint32_t hash = word_hash(reinterpret_cast<intptr_t>(s));
    for (mapping_node_t *n = m->table[hash & m->table_size]; n; n = n->next)
        if (n->values[0].type == T_STRING && n->values[0].u.string == s) return &n->values[1];
    return &const0u;
}

} // namespace

svalue_t *find_in_mapping(mapping_t *m, svalue_t *key) {
    // A lookup stores nothing, so a string that is not shared yet is looked
    // up by its text: absent from the shared table, it cannot be a key. A
    // malloced string finds the shared one through its link when it has one.
    if (key->type == T_STRING && key->subtype != STRING_SHARED) {
        const char *s = key->subtype == STRING_MALLOC ? find_shared_twin(key->u.string)
                                                      : findstring(key->u.string);
        return s ? find_shared_key(m, s) : &const0u;
    }
    uint32_t hash = static_cast<uint32_t>(svalue_to_int(key));
    mapping_node_t *n = lookup(m, key, hash);
    return n ? &n->values[1] : &const0u;
}

svalue_t *find_string_in_mapping(mapping_t *m, const char *text) {
    char *s = findstring(text);
    return s ? find_shared_key(m, s) : &const0u;
}

namespace {

// key must not be one of m's own stored keys.
svalue_t *find_or_insert(mapping_t *m, svalue_t *key, int doTheFree, bool limited) {
    uint32_t hash = static_cast<uint32_t>(svalue_to_int(key));
    // A shared string whose only holder is key itself is no mapping's key
    // (every stored key holds a reference): it is new, with no chain to walk.
    bool fresh = key->type == T_STRING && COUNTED_REF(key->u.string) == 1;
    if (mapping_node_t *n = fresh ? nullptr : lookup(m, key, hash)) {
        if (doTheFree) free_svalue(&n->values[1], "find_for_insert");
        return &n->values[1];
    }
    if (limited) check_room(m, nullptr);
    mapping_node_t *n = link_new_node(m, hash);
    assign_svalue_no_free(&n->values[0], key);
    n->values[1] = const0u;
    return &n->values[1];
}

} // namespace

svalue_t *find_for_insert(mapping_t *m, svalue_t *key, int doTheFree) {
    return find_or_insert(m, key, doTheFree, true);
}

svalue_t *find_for_insert_unlimited(mapping_t *m, svalue_t *key) {
    return find_or_insert(m, key, 0, false);
}

void remove_map_node(mapping_t *m, uint32_t bucket, mapping_node_t **link) {
    mapping_node_t *n = *link;
    *link = n->next;
    if (!m->table[bucket]) m->unfilled++;
    m->count--;
    total_mapping_nodes--;
    total_mapping_size -= NODE_BYTES;
    free_svalue(&n->values[0], "mapping_delete");
    free_node(m, n);
}

void mapping_delete(mapping_t *m, svalue_t *key) {
    uint32_t hash = static_cast<uint32_t>(svalue_to_int(key));
    uint32_t i = hash & m->table_size;
    for (mapping_node_t **pp = &m->table[i]; *pp; pp = &(*pp)->next) {
        if (!msameval(&(*pp)->values[0], key)) continue;
        remove_map_node(m, i, pp);
        return;
    }
}

int growMap(mapping_t *m) {
    uint32_t old = m->table_size + 1;
    if (old * 2 > MAP_MAX_BUCKETS) return 0;
    m->table =
        static_cast<mapping_node_t **>(xrealloc(m->table, 2 * old * sizeof(mapping_node_t *)));
    memset(m->table + old, 0, old * sizeof(mapping_node_t *));
    m->unfilled = old * 80 / 100;
    for (uint32_t i = old; i-- > 0;) {
        if (!m->table[i]) continue;
        mapping_node_t **pp = &m->table[i];
        while (mapping_node_t *n = *pp) {
            if (!(static_cast<uint32_t>(node_hash(n)) & old)) {
                pp = &n->next;
                continue;
            }
            *pp = n->next;
            mapping_node_t **partner = &m->table[i + old];
            if (!*partner && m->unfilled > 0) m->unfilled--;
            n->next = *partner;
            *partner = n;
        }
        if (!m->table[i]) m->unfilled++;
    }
    m->table_size = 2 * old - 1;
    total_mapping_size += table_bytes(old);
    return 1;
}

mapping_t *mapTraverse(mapping_t *m, int (*func)(mapping_t *, mapping_node_t *, void *),
                       void *extra) {
    for (uint32_t i = m->table_size + 1; i-- > 0;) {
        mapping_node_t *n = m->table[i];
        while (n) {
            mapping_node_t *next = n->next;
            if (func(m, n, extra)) return m;
            n = next;
        }
    }
    return m;
}

// ==== Builders of the interpreter ====

mapping_t *load_mapping_from_aggregate(svalue_t *sv, int n) {
    int pairs = n / 2;
    mapping_t *m = allocate_mapping(pairs);
    for (int k = 0; k < pairs; k++) {
        svalue_t *key = &sv[2 * k];
        svalue_t *value = key + 1;
        uint32_t hash = static_cast<uint32_t>(svalue_to_int(key));
        if (mapping_node_t *old = lookup(m, key, hash)) {
            // An earlier pair of the same aggregate: the last pair wins.
            free_svalue(key, "load_mapping_from_aggregate");
            free_svalue(&old->values[1], "load_mapping_from_aggregate");
            old->values[1] = *value;
            continue;
        }
        int limit = max_mapping_size();
        if (static_cast<int64_t>(MAP_COUNT(m)) >= limit) {
            // The pairs taken so far now live in m (or were released): their
            // slots give them up. The rest stay where they are, for the
            // error's unwinding of the stack to release.
            for (int j = 0; j < 2 * k; j++)
                sv[j] = const0;
            free_mapping(m);
            error("Mapping exceeded maximum allowed size of %d.\n", limit);
        }
        mapping_node_t *node = link_new_node(m, hash);
        node->values[0] = *key;
        node->values[1] = *value;
    }
    if (n & 1) free_svalue(&sv[n - 1], "load_mapping_from_aggregate");
    return m;
}

mapping_t *copyMapping(mapping_t *m) {
    uint32_t buckets = m->table_size + 1;
    mapping_t *r = new_mapping_block(buckets);
    r->unfilled = m->unfilled;
    uint32_t count = MAP_COUNT(m);
    for (uint32_t i = buckets; i-- > 0;) {
        for (mapping_node_t *n = m->table[i]; n; n = n->next) {
            mapping_node_t *nn = new_map_node();
            assign_svalue_no_free(&nn->values[0], &n->values[0]);
            assign_svalue_no_free(&nn->values[1], &n->values[1]);
            nn->next = r->table[i];
            r->table[i] = nn;
        }
    }
    r->count = count;
    total_mapping_nodes += static_cast<int>(count);
    total_mapping_size += static_cast<int64_t>(count) * NODE_BYTES;
    return r;
}

void add_to_mapping(mapping_t *m1, mapping_t *m2, int flag) {
    merge_into(m1, m2, flag, true);
}

void unique_add_to_mapping(mapping_t *m1, mapping_t *m2, int flag) {
    merge_into(m1, m2, flag, false);
}

void absorb_mapping(mapping_t *m1, mapping_t *m2) {
    if (MAP_COUNT(m2) == 0 || m1 == m2) return;
    add_to_mapping(m1, m2, 0);
}

mapping_t *add_mapping(mapping_t *m1, mapping_t *m2) {
    mapping_t *r;
    if (MAP_COUNT(m1) < MAP_COUNT(m2)) {
        r = copyMapping(m2);
        unique_add_to_mapping(r, m1, 1);
    } else {
        r = copyMapping(m1);
        add_to_mapping(r, m2, 1);
    }
    return r;
}

mapping_t *compose_mapping(mapping_t *m1, mapping_t *m2, int flag) {
    mapping_t *target = flag ? copyMapping(m1) : m1;
    // m *= m reads the values as they were before the composition began,
    // as m * m does; changing the mapping it reads from would make each
    // result depend on the order of the walk.
    mapping_t *keys = m2;
    if (!flag && m1 == m2) keys = copyMapping(m2);

    uint32_t removed = 0;
    for (uint32_t i = 0; i <= target->table_size; i++) {
        mapping_node_t **pp = &target->table[i];
        if (!*pp) continue;
        while (mapping_node_t *n = *pp) {
            svalue_t *value = &n->values[1];
            share_in_place(value);
            svalue_t *found = find_in_mapping(keys, value);
            if (found != &const0u) {
                if (found != value) replace_svalue(value, found);
                pp = &n->next;
                continue;
            }
            *pp = n->next;
            free_svalue(&n->values[0], "compose_mapping");
            free_node(target, n);
            removed++;
        }
        if (!target->table[i]) target->unfilled++;
    }
    target->count -= removed;
    total_mapping_nodes -= static_cast<int>(removed);
    total_mapping_size -= static_cast<int64_t>(removed) * NODE_BYTES;
    if (keys != m2) free_mapping(keys);
    return target;
}

array_t *mapping_indices(mapping_t *m) {
    return mapping_column(m, 0);
}
array_t *mapping_values(mapping_t *m) {
    return mapping_column(m, 1);
}

// ==== Builders of the driver ====

namespace {

// The key text as a shared string for the time of one insertion.
struct temporary_key {
    svalue_t sv{};
    explicit temporary_key(const char *text) {
        sv.type = T_STRING;
        sv.subtype = STRING_CONSTANT;
        sv.u.string = text;
    }
    temporary_key(const temporary_key &) = delete;
    temporary_key &operator=(const temporary_key &) = delete;
    ~temporary_key() {
        if (sv.subtype == STRING_SHARED) free_string(const_cast<char *>(sv.u.string));
    }
};

} // namespace

svalue_t *insert_in_mapping(mapping_t *m, const char *name) {
    temporary_key key(name);
    return find_for_insert(m, &key.sv, 1);
}

void add_mapping_pair(mapping_t *m, const char *key, int32_t value) {
    svalue_t *slot = insert_in_mapping(m, key);
    slot->type = T_NUMBER;
    slot->subtype = 0;
    slot->u.number = value;
}

void add_mapping_string(mapping_t *m, const char *key, const char *value) {
    svalue_t *slot = insert_in_mapping(m, key);
    slot->type = T_STRING;
    slot->subtype = STRING_SHARED;
    slot->u.string = make_shared_string(value);
}

void add_mapping_malloced_string(mapping_t *m, const char *key, char *value) {
    svalue_t *slot = insert_in_mapping(m, key);
    slot->type = T_STRING;
    slot->subtype = STRING_MALLOC;
    slot->u.string = value;
}

void add_mapping_object(mapping_t *m, const char *key, object_t *value) {
    svalue_t v{};
    v.type = T_OBJECT;
    v.u.ob = value;
    svalue_t *slot = insert_in_mapping(m, key);
    assign_svalue_no_free(slot, &v);
}

void add_mapping_array(mapping_t *m, const char *key, array_t *value) {
    svalue_t v{};
    v.type = T_ARRAY;
    v.u.arr = value;
    svalue_t *slot = insert_in_mapping(m, key);
    assign_svalue_no_free(slot, &v);
}

void add_mapping_shared_string(mapping_t *m, const char *key, char *value) {
    svalue_t *slot = insert_in_mapping(m, key);
    slot->type = T_STRING;
    slot->subtype = STRING_SHARED;
    slot->u.string = ref_string(value);
}
