// The object name table: chains of objects by name hash, with move-to-front
// lookups; and the normalisation of object names.
#include "driver/object_table.h"

#include <cstdio>
#include <cstring>

#include "base/config.h"
#include "base/errors.h"
#include "driver/master.h"
#include "values/object.h"
#include "base/xalloc.h"
#include "values/outbuffer.h"
#include "values/stralloc.h"

// Keeps objects findable by name in an array of singly linked chains threaded through the objects'
// own next_hash fields. init_otable must run before anything is entered; a lookup before that
// finds nothing. External lookups, the duplicate check on entry and removal all go through one
// search, which reorders the chain it hits and updates the shared counters. strip_name stands
// apart and touches none of this state.
object_t **obj_table;
int otable_size;
int otable_size_minus_one;
long obj_searches, obj_probes, objs_found;
long user_obj_lookups, user_obj_found;
int objs_in_table;

namespace {

// The configured size, for the average chain length.
int configured_size;
// Bytes of the names of the entries (with their terminators). The chain links
// live in the records, which the object count holds; the names are what the
// table adds.
long entry_name_bytes;

// Measures the name as it stands now, so a name changed between entering and removal would leave
// entry_name_bytes wrong.
inline long name_bytes(const object_t *ob) {
    return static_cast<long>(strlen(ob->name)) + 1;
}

// The mask replaces a modulo and works only because otable_size is a power of two: with 8 chains
// the mask is 7, and hash 13 lands in chain 5.
inline int chain_of(const char *name) {
    return static_cast<int>(whashstr(name, 40) & static_cast<uint32_t>(otable_size_minus_one));
}

// Finds the entry of name and moves it to the front of its chain.
object_t *find_obj_n(const char *name) {
    if (!obj_table) return nullptr; // before start-up made the table: nothing is loaded
    int h = chain_of(name);
    obj_searches++;
    object_t *prev = nullptr;
    for (object_t *cur = obj_table[h]; cur; prev = cur, cur = cur->next_hash) {
        obj_probes++;
        if (strcmp(cur->name, name) == 0) {
            // In a chain A, B, C a hit on C leaves C, A, B. A hit at the head has no prev and
            // needs no relinking.
            if (prev) {
                prev->next_hash = cur->next_hash;
                cur->next_hash = obj_table[h];
                obj_table[h] = cur;
            }
            objs_found++;
            return cur;
        }
    }
    return nullptr;
}

// An entry of the same name is fatal unless it is ob itself, the current master or simul_efun
// object, or flagged O_PRECOMPILED; those may share a name with the newcomer.
void check_for_duplicate(object_t *ob) {
    object_t *s = find_obj_n(ob->name);
    if (s && s != ob && s != master_ob && s != simul_efun_ob && !(s->flags & O_PRECOMPILED))
        fatal("Duplicate object \"/%s\" in object hash table", s->name);
}

} // namespace

void init_otable() {
    configured_size = CONFIG_INT(CFG_OBJECT_TABLE_SIZE);
    if (configured_size < 1) configured_size = 1;
    otable_size = 1;
    // Rounds up to a power of two: a configured 1000 gives 1024 chains and the mask 1023.
    while (otable_size < configured_size)
        otable_size <<= 1;
    otable_size_minus_one = otable_size - 1;
    if (obj_table) xfree(obj_table); // a table sized again (tests) starts empty
    objs_in_table = 0;
    entry_name_bytes = 0;
    obj_table =
        static_cast<object_t **>(xcalloc(static_cast<size_t>(otable_size), sizeof *obj_table));
}

bool strip_name(const char *source, char *dest, size_t size) {
    while (*source == '/')
        source++;
    size_t n = 0;
    while (*source) {
        // One byte stays reserved for the terminator, so a size of 4 takes at most three copied
        // characters.
        if (n + 1 >= size) {
            dest[0] = '\0';
            return false;
        }
        char c = *source++;
        dest[n++] = c;
        if (c == '/')
            while (*source == '/')
                source++;
    }
    // "//a//b.c.c" has become "a/b.c.c" here and shrinks from 7 to 5 to 3 characters, "a/b". A
    // bare ".c" is kept.
    while (n > 2 && dest[n - 2] == '.' && dest[n - 1] == 'c')
        n -= 2;
    dest[n] = '\0';
    return true;
}

object_t *lookup_object_hash(const char *name) {
    user_obj_lookups++;
    object_t *ob = find_obj_n(name);
    if (ob) user_obj_found++;
    return ob;
}

// The newcomer goes to the head, so it is found before a tolerated entry of the same name.
void enter_object_hash(object_t *ob) {
    check_for_duplicate(ob);
    int h = chain_of(ob->name);
    ob->next_hash = obj_table[h];
    obj_table[h] = ob;
    objs_in_table++;
    entry_name_bytes += name_bytes(ob);
}

// Here an entry of the same name already in the chain stays ahead and keeps winning lookups, since
// move-to-front never swaps the order of two equal names.
void enter_object_hash_at_end(object_t *ob) {
    check_for_duplicate(ob);
    object_t **link = &obj_table[chain_of(ob->name)];
    while (*link)
        link = &(*link)->next_hash;
    ob->next_hash = nullptr;
    *link = ob;
    objs_in_table++;
    entry_name_bytes += name_bytes(ob);
}

// ob must be the first match for its name: an absent entry, or another object found ahead of it,
// is fatal.
void remove_object_hash(object_t *ob) {
    object_t *s = find_obj_n(ob->name);
    if (s != ob) fatal("Remove object \"/%s\": found a different object!", ob->name);
    // The lookup moved it to the head of its chain.
    obj_table[chain_of(ob->name)] = ob->next_hash;
    ob->next_hash = nullptr;
    objs_in_table--;
    entry_name_bytes -= name_bytes(ob);
}

int show_otable_status(outbuffer_t *out, int verbose) {
    int table_bytes = otable_size * static_cast<int>(sizeof *obj_table);
    int total = table_bytes + static_cast<int>(entry_name_bytes);
    if (verbose == 1) {
        char chain[32], search[32];
        snprintf(chain, sizeof chain, "%10.2f",
                 static_cast<double>(objs_in_table) / configured_size);
        snprintf(search, sizeof search, "%10.2f",
                 obj_searches ? static_cast<double>(obj_probes) / static_cast<double>(obj_searches)
                              : 0.0);
        outbuf_add(out, "Object name hash table status:\n");
        outbuf_add(out, "------------------------------\n");
        outbuf_addv(out, "Average hash chain length:       %s\n", chain);
        outbuf_addv(out, "Average search length:           %s\n", search);
        // An external lookup is counted in both sets of counters, so subtracting leaves the
        // searches made by entering and removing.
        outbuf_addv(out, "Internal lookups (succeeded):    %lu (%lu)\n",
                    static_cast<unsigned long>(obj_searches - user_obj_lookups),
                    static_cast<unsigned long>(objs_found - user_obj_found));
        outbuf_addv(out, "External lookups (succeeded):    %lu (%lu)\n",
                    static_cast<unsigned long>(user_obj_lookups),
                    static_cast<unsigned long>(user_obj_found));
    } else if (verbose == 0) {
        outbuf_addv(out, "Obj table overhead:\t\t%8d %8d\n", table_bytes, total);
    }
    // Any other verbose value prints nothing and just yields the byte count.
    return total;
}
