// The reclaim pass: references to destructed objects in the variables of
// live objects (and in the values inside them) are removed.
#include <unordered_map>

#include "driver/destruct.h"
#include "values/object.h"
#include "driver/call_out.h"
#include "values/array.h"
#include "values/funptr.h"
#include "values/mapping.h"

namespace {

constexpr int MAX_RECLAIM_DEPTH = 25;

int nested;  // depth of the value walk
int cleaned; // references removed by the pass

// The shallowest depth at which each container was walked in this pass. A
// container shared by many slots (or holding itself) is walked again only
// from a shallower place, so no shape of values makes the pass explode,
// while everything within the depth limit of a variable is still reached.
std::unordered_map<const void *, int> *walked;

void walk_value(svalue_t *v);

void walk_items(svalue_t *items, uint32_t n) {
    for (uint32_t i = 0; i < n; i++)
        walk_value(&items[i]);
}

void walk_mapping(mapping_t *m) {
    for (uint32_t b = m->table_size + 1; b-- > 0;) {
        mapping_node_t **link = &m->table[b];
        while (mapping_node_t *n = *link) {
            svalue_t *key = &n->values[0];
            if (key->type == T_OBJECT && (key->u.ob->flags & O_DESTRUCTED)) {
                remove_map_node(m, b, link);
                cleaned++;
                continue;
            }
            walk_value(key);
            walk_value(&n->values[1]);
            link = &n->next;
        }
    }
}

// Walks the inside of a container one level further down, unless that
// passes the depth limit or the container was walked from as high up.
template <typename F> void descend(const void *block, F walk) {
    if (nested >= MAX_RECLAIM_DEPTH) return;
    auto [it, fresh] = walked->try_emplace(block, nested);
    if (!fresh) {
        if (it->second <= nested) return;
        it->second = nested;
    }
    nested++;
    walk();
    nested--;
}

void walk_value(svalue_t *v) {
    switch (v->type) {
    case T_OBJECT:
        if (v->u.ob->flags & O_DESTRUCTED) {
            free_svalue(v, "reclaim_objects");
            *v = const0u;
            cleaned++;
        }
        break;
    case T_ARRAY:
    case T_CLASS: {
        array_t *a = v->u.arr;
        descend(a, [a] { walk_items(a->item, a->size); });
        break;
    }
    case T_MAPPING: {
        mapping_t *m = v->u.map;
        descend(m, [m] { walk_mapping(m); });
        break;
    }
    case T_FUNCTION: {
        funptr_t *f = v->u.fp;
        if (f->hdr.owner && (f->hdr.owner->flags & O_DESTRUCTED)) {
            release_funp_owner(f);
            cleaned++;
        }
        if (array_t *args = f->hdr.args)
            descend(args, [args] { walk_items(args->item, args->size); });
        break;
    }
    default:
        break;
    }
}

} // namespace

int reclaim_objects() {
    reclaim_call_outs();
    nested = 0;
    cleaned = 0;
    std::unordered_map<const void *, int> seen;
    walked = &seen;
    for (object_t *ob = obj_list; ob; ob = ob->next_all) {
        // A swapped-out object keeps its variables in memory too.
        if (ob->flags & O_DESTRUCTED) continue;
        walk_items(ob->variables, static_cast<uint32_t>(ob->num_variables));
    }
    walked = nullptr;
    return cleaned;
}
