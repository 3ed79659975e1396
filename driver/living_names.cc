// The living-name table: chains that reorder themselves on every hit.
#include "driver/living_names.h"

#include <cstring>

#include "driver/destruct.h"
#include "base/errors.h"
#include "values/array.h"
#include "values/object.h"
#include "interpreter/frame.h"
#include "values/outbuffer.h"
#include "values/stralloc.h"

// Keeps objects findable by name on singly linked chains threaded through their own aux records.
// Registration and removal maintain one rule: an object with a living_name sits on the chain that
// name hashes to, and leaves it before the name is freed. Lookups and the listing walk these
// chains and filter by flags. The chains take no reference, so an object must be removed before
// its memory goes.
object_t *hashed_living[LIVING_HASH_SIZE];
int num_living_names;
int64_t num_searches = 1, search_length = 1;

int hash_living_name(const char *str) {
    // The mask yields 0 to 255, so it has to change together with LIVING_HASH_SIZE. Names that
    // agree in their first 20 characters share a chain, and the full strcmp in the lookup tells
    // them apart.
    return static_cast<int>(whashstr(str, 20) & 0xff);
}

object_t *find_living_object(const char *str, int user) {
    if (!str) return nullptr;
    num_searches++;
    object_t **link = &hashed_living[hash_living_name(str)];
    for (object_t *ob = *link; ob; link = &ob->aux->next_hashed_living, ob = *link) {
        search_length++;
        // Tested before the name, so valid_hide may run for hidden objects that merely share the
        // chain.
        if ((ob->flags & O_HIDDEN) && !valid_hide(current_object)) continue;
        if (user && !(ob->flags & O_ONCE_INTERACTIVE)) continue;
        if (!(ob->flags & O_ENABLE_COMMANDS)) continue;
        if (strcmp(ob->living_name(), str) != 0) continue;
        // valid_hide runs script code, which may have moved ob in the chain:
        // unlink it wherever it is now.
        int h = hash_living_name(str);
        object_t **at = &hashed_living[h];
        while (*at && *at != ob)
            at = &(*at)->aux->next_hashed_living;
        if (*at) {
            *at = ob->aux->next_hashed_living;
            ob->aux->next_hashed_living = hashed_living[h];
            hashed_living[h] = ob;
        }
        return ob;
    }
    return nullptr;
}

void set_living_name(object_t *ob, const char *str) {
    if (ob->flags & O_DESTRUCTED) return;
    // Saved because remove_living_name clears the flag even when ob has no name yet.
    int enabled = ob->flags & O_ENABLE_COMMANDS;
    remove_living_name(ob);
    ob->flags |= enabled;
    num_living_names++;
    int h = hash_living_name(str);
    object_aux_t &aux = ob->aux_record();
    aux.next_hashed_living = hashed_living[h];
    hashed_living[h] = ob;
    aux.living_name = make_shared_string(str);
}

void remove_living_name(object_t *ob) {
    ob->flags &= ~O_ENABLE_COMMANDS;
    if (!ob->living_name()) return;
    num_living_names--;
    object_t **link = &hashed_living[hash_living_name(ob->living_name())];
    while (*link && *link != ob)
        link = &(*link)->aux->next_hashed_living;
    // A name without a chain entry means the table is corrupt, so the driver stops.
    if (!*link) fatal("remove_living_name: Object named %s no in hash list.\n", ob->living_name());
    *link = ob->aux->next_hashed_living;
    // Freed only now: the name was needed to find the chain.
    free_string(ob->aux->living_name);
    ob->aux->next_hashed_living = nullptr;
    ob->aux->living_name = nullptr;
}

array_t *named_livings() {
    auto listed = [](const object_t *ob, bool show_hidden) {
        return (ob->flags & O_ENABLE_COMMANDS) && (show_hidden || !(ob->flags & O_HIDDEN));
    };
    // The master's valid_hide runs script code, which may change the chains:
    // it is asked once, before the walk, when a hidden living is there.
    bool any_hidden = false;
    for (object_t *head : hashed_living)
        for (object_t *ob = head; ob && !any_hidden; ob = ob->next_hashed_living())
            any_hidden =
                (ob->flags & (O_ENABLE_COMMANDS | O_HIDDEN)) == (O_ENABLE_COMMANDS | O_HIDDEN);
    bool show_hidden = any_hidden && valid_hide(current_object);

    int limit = array_size_limit(), n = 0;
    for (object_t *head : hashed_living)
        for (object_t *ob = head; ob && n < limit; ob = ob->next_hashed_living())
            if (listed(ob, show_hidden)) n++;
    // No script code runs between the counting and filling passes, so both select the same objects
    // and fill exactly n slots.
    array_t *list = allocate_empty_array(n);
    int i = 0;
    for (object_t *head : hashed_living)
        for (object_t *ob = head; ob && i < n; ob = ob->next_hashed_living()) {
            if (!listed(ob, show_hidden)) continue;
            // The array owns a reference to each object it holds.
            ob->ref++;
            list->item[i++] = svalue_t{T_OBJECT, 0, 0, {.ob = ob}};
        }
    return list;
}

void stat_living_objects(outbuffer_t *out) {
    outbuf_add(out, "Hash table of living objects:\n");
    outbuf_add(out, "-----------------------------\n");
    // Starting both counters at 1 avoids division by zero. After one lookup that visits 3 entries
    // this prints 4 / 2 = 2.00.
    outbuf_addv(out, "%d living named objects, average search length: %4.2f\n\n", num_living_names,
                static_cast<double>(search_length) / static_cast<double>(num_searches));
}
