// Switch preparation: the case labels of one switch sorted and linked into
// its case list, with duplicate and overlapping labels reported.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "compiler/compile.h"
#include "compiler/grammar_state.h"
#include "compiler/parse_tree.h"
#include "compiler/preprocessor.h"

namespace {

struct source_place_t {
    const char *file;
    int line;
};

// The file and line of an absolute line, from the file table. The lines of
// the current file not recorded yet are recorded first.
source_place_t place_of(int absolute) {
    if (current_line > current_line_saved) {
        save_file_info(current_file_id, current_line - current_line_saved);
        current_line_saved = current_line;
    }
    const uint16_t *pairs = area_items<uint16_t>(AREA_FILE_INFO);
    uint32_t n = area_count<uint16_t>(AREA_FILE_INFO) / 2;
    char **strings = area_items<char *>(AREA_STRINGS);
    uint32_t num_strings = area_count<char *>(AREA_STRINGS);
    std::vector<int> lines_before(num_strings + 1, 0);
    int covered = 0;
    for (uint32_t i = 0; i < n; i++) {
        int lines = pairs[2 * i], id = pairs[2 * i + 1];
        if (id < 1 || uint32_t(id) > num_strings) continue;
        if (absolute <= covered + lines)
            return {strings[id - 1], lines_before[id] + (absolute - covered)};
        lines_before[id] += lines;
        covered += lines;
    }
    return {strings[0], absolute};
}

bool is_range(const parse_node_t *c) {
    return c->kind == NODE_CASE_NUMBER && c->v.expr != nullptr;
}

} // namespace

void prepare_cases(parse_node_t *sw, int start) {
    mem_block_t &area = mem_block[AREA_CASES];
    parse_node_t **labels = area_items<parse_node_t *>(AREA_CASES) + start;
    size_t n = area_count<parse_node_t *>(AREA_CASES) - static_cast<uint32_t>(start);
    auto cut_back = [&] {
        area.current_size = static_cast<uint32_t>(start * sizeof(parse_node_t *));
    };
    if (n == 0) {
        sw->v.expr = nullptr;
        cut_back();
        return;
    }

    // Keys: numbers as signed 32-bit values; in a string switch the address
    // of the label's shared string, the number 0 counting as address 0.
    const bool strings = sw->kind == NODE_SWITCH_STRINGS;
    char **prog_strings = area_items<char *>(AREA_STRINGS);
    auto key = [&](const parse_node_t *c) -> int64_t {
        if (!strings) return c->r.number;
        if (c->kind == NODE_CASE_STRING && c->r.number != 0)
            return static_cast<int64_t>(reinterpret_cast<uintptr_t>(prog_strings[c->r.number]) >>
                                        1);
        return 0;
    };
    auto end_key = [&](const parse_node_t *c) {
        return is_range(c) ? int64_t(c->v.expr->r.number) : key(c);
    };

    std::stable_sort(labels, labels + n, [&](const parse_node_t *a, const parse_node_t *b) {
        bool da = a->kind == NODE_DEFAULT, db = b->kind == NODE_DEFAULT;
        if (da != db) return da;
        if (da) return false;
        return key(a) < key(b);
    });

    parse_node_t *deflt = labels[0]->kind == NODE_DEFAULT ? labels[0] : nullptr;
    size_t first = deflt ? 1 : 0;
    if (first == n) {
        deflt->l.expr = nullptr;
        sw->v.expr = deflt;
        cut_back();
        return;
    }
    if (deflt) deflt->l.expr = labels[first];

    parse_node_t *prev = labels[first];
    int64_t remembered = end_key(prev);
    bool consecutive = !is_range(prev);
    for (size_t i = first + 1; i < n; i++) {
        parse_node_t *c = labels[i];
        int64_t k = key(c);
        // Ranges may not overlap; in every kind of switch a key may not
        // repeat, or the search at run time would pick either label.
        if (k <= remembered) {
            source_place_t here = place_of(c->line), there = place_of(prev->line);
            compile_msg()
                .add("Overlapping cases: ")
                .add(here.file)
                .add(":line ")
                .add_number(here.line)
                .add(" and ")
                .add(there.file)
                .add(":line ")
                .add_number(there.line)
                .add(".")
                .error();
        }
        prev->l.expr = c;
        consecutive = consecutive && !is_range(c) && k == remembered + 1;
        remembered = end_key(c);
        prev = c;
    }
    prev->l.expr = nullptr;
    if (sw->kind == NODE_SWITCH_NUMBERS && consecutive) sw->kind = NODE_SWITCH_DIRECT;
    sw->v.expr = deflt ? deflt : labels[first];
    cut_back();
}
