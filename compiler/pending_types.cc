// stand-in until types are built: type names, the type error and the
// discarding of array and mapping literals, with the obvious behaviour.
// Every definition is weak, so that the real one replaces it.
#include <cstdio>

#include "compiler/compile_state.h"
#include "compiler/parse_tree.h"

__attribute__((weak)) int exact_types = 0;

// Writes at buf without a terminating zero and returns the position after the last character, so
// the caller must leave a byte at end and terminate there. Text that does not fit is cut. Names
// end in a space: base 4 with the array flag gives "int array ".
__attribute__((weak)) char *get_type_name(char *buf, char *end, int type) {
    static const char *const names[] = {"unknown",  "mixed",  "void",   "void",
                                        "int",      "string", "object", "mapping",
                                        "function", "float",  "buffer"};
    auto append = [&](const char *text) {
        while (*text && buf < end)
            *buf++ = *text++;
    };
    int base = type & 0x3f;
    bool array = (type & TYPE_ARRAY_OF) != 0;
    if (type & TYPE_CLASS) {
        append("class ");
    } else if (!(array && base == TYPE_MIXED)) {
        // The mask allows bases up to 63 but the table ends at 10, so higher ones read as
        // "unknown".
        append(base <= 10 ? names[base] : "unknown");
        append(" ");
    }
    if (array) append("array ");
    return buf;
}

__attribute__((weak)) void type_error(const char *msg, int type) {
    char tname[128], out[256];
    char *e = get_type_name(tname, tname + sizeof tname - 1, type);
    *e = '\0';
    snprintf(out, sizeof out, "%s: \"%s\"", msg, tname);
    yyerror(out);
}

// Keeps only the elements that still have an effect, in list order, and returns null when none
// has. Effects a, b, c become ((a, b), c).
static parse_node_t *throw_away_elements(parse_node_t *list) {
    parse_node_t *result = nullptr;
    for (parse_node_t *e = list; e; e = e->r.expr) {
        parse_node_t *effect = insert_pop_value(e->v.expr);
        if (!effect) continue;
        if (!result) {
            result = effect;
        } else {
            parse_node_t *seq = new_node_no_line();
            seq->kind = NODE_TWO_VALUES;
            seq->l.expr = result;
            seq->r.expr = effect;
            result = seq;
        }
    }
    return result;
}

__attribute__((weak)) parse_node_t *throw_away_call(parse_node_t *node) {
    return throw_away_elements(node->r.expr);
}
__attribute__((weak)) parse_node_t *throw_away_mapping(parse_node_t *node) {
    return throw_away_elements(node->r.expr);
}
