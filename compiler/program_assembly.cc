// Program assembly: the sorted function table, the runtime index space with
// its alias slots, and the program block with its line-number block.
#include "compiler/program_assembly.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/ident_table.h"
#include "compiler/preprocessor.h"
#include "compiler/program_check.h"
#include "compiler/symbols.h"
#include "base/errors.h"
#include "base/xalloc.h"
#include "values/stralloc.h"

namespace {

// The program between its allocation and the caller's reference.
program_t *partial_program = nullptr;

// Positions in AREA_FUNCTIONS of the kept own functions, in table order.
std::vector<uint32_t> kept_order;

// Sorting classes of the own functions; class 2 never enters the program.
int function_class(const function_t &f) {
    if (f.address == -1) return 2;
    return f.name[0] == '#' ? 1 : 0;
}

template <typename T> T *alloc_array(size_t n) {
    return static_cast<T *>(xcalloc(n ? n : 1, sizeof(T)));
}

// Runtime index of a definition record (or of a definition it overrode):
// decided by its defining program, never by its flags.
int record_index(const compiler_temp_t &r) {
    if (r.prog) {
        const inherit_t &inh = area_items<inherit_t>(AREA_INHERITS)[r.offset];
        return static_cast<int>(inh.function_index_offset + r.function_index_offset);
    }
    int pos = func_index_map[r.u.index];
    return pos < 0 ? -1 : comp_last_inherited + pos;
}

} // namespace

uint32_t inherited_slots() {
    uint32_t ninh = area_count<inherit_t>(AREA_INHERITS);
    if (ninh == 0) return 0;
    // The last inherit's slots end after those its program passes on.
    const inherit_t &last = area_items<inherit_t>(AREA_INHERITS)[ninh - 1];
    return last.function_index_offset + num_inheritable_functions(last.prog);
}

bool build_function_index_space() {
    const function_t *funcs = area_items<function_t>(AREA_FUNCTIONS);
    uint32_t nfunc = area_count<function_t>(AREA_FUNCTIONS);
    const compiler_temp_t *recs = area_items<compiler_temp_t>(AREA_FUNCTION_DEFS);
    uint32_t nrec = area_count<compiler_temp_t>(AREA_FUNCTION_DEFS);

    comp_last_inherited = static_cast<int>(inherited_slots());

    // Ordinary functions by the address of their name, then "#" names; the
    // dropped declarations are cut off.
    std::vector<uint32_t> order(nfunc);
    for (uint32_t i = 0; i < nfunc; i++)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        int ca = function_class(funcs[a]), cb = function_class(funcs[b]);
        if (ca != cb) return ca < cb;
        return reinterpret_cast<uintptr_t>(funcs[a].name) <
               reinterpret_cast<uintptr_t>(funcs[b].name);
    });
    kept_order.clear();
    func_index_map = alloc_array<int>(nfunc);
    for (uint32_t p = 0; p < nfunc; p++) {
        uint32_t f = order[p];
        if (function_class(funcs[f]) == 2) {
            func_index_map[f] = -1;
        } else {
            func_index_map[f] = static_cast<int>(kept_order.size());
            kept_order.push_back(f);
        }
    }

    uint64_t total = uint64_t(comp_last_inherited) + kept_order.size();
    if (total > PROG_MAX_FUNCTION_SLOTS) {
        yyerror("Program too large");
        return false;
    }

    comp_def_index_map = alloc_array<int>(nrec);
    for (uint32_t i = 0; i < nrec; i++)
        comp_def_index_map[i] = record_index(recs[i]);

    prog_flags = alloc_array<uint16_t>(total);
    for (int i = 0; i < comp_last_inherited; i++)
        prog_flags[i] = FUNC_INHERITED;
    for (uint32_t i = 0; i < nrec; i++) {
        const compiler_temp_t &r = recs[i];
        if (r.flags & FUNC_ALIAS) fatal("Aliasing difficulties!\n");
        int index = comp_def_index_map[i];
        if (index < 0) continue;
        uint16_t flags = r.flags;
        if (!r.prog) flags &= static_cast<uint16_t>(~FUNC_INHERITED);
        prog_flags[index] = flags;
        // Calls through an overridden slot reach the winner.
        for (const compiler_temp_t *c = r.next; c; c = c->next) {
            int other = record_index(*c);
            if (other >= 0 && other != index)
                prog_flags[other] = static_cast<uint16_t>(FUNC_ALIAS | index);
        }
    }
    return true;
}

program_t *assemble_program() {
    const mem_block_t &code = mem_block[AREA_CODE];
    const mem_block_t &file_info = mem_block[AREA_FILE_INFO];
    const mem_block_t &line_records = mem_block[AREA_LINE_RECORDS];
    function_t *funcs = area_items<function_t>(AREA_FUNCTIONS);
    uint32_t nfunc = area_count<function_t>(AREA_FUNCTIONS);
    uint32_t num_arg_types = area_count<uint16_t>(AREA_ARG_TYPES);
    bool keep_types = (pragmas & PRAGMA_SAVE_TYPES) && num_arg_types > 0;

    program_counts_t counts{};
    counts.program_size = code.current_size;
    counts.last_inherited = static_cast<uint32_t>(comp_last_inherited);
    counts.num_functions_defined = static_cast<uint32_t>(kept_order.size());
    counts.num_argument_types = keep_types ? num_arg_types : 0;
    counts.num_classes = area_count<class_def_t>(AREA_CLASSES);
    counts.num_class_members = area_count<class_member_entry_t>(AREA_CLASS_MEMBERS);
    counts.num_strings = area_count<char *>(AREA_STRINGS);
    counts.num_variables_defined = area_count<char *>(AREA_VAR_NAMES);
    counts.num_inherited = area_count<inherit_t>(AREA_INHERITS);

    // The saved and swapped forms keep the code size and the line-number
    // block's size in 16 bits.
    size_t line_block_size = 4 + file_info.current_size + line_records.current_size;
    if (counts.program_size > 0xffff || line_block_size > PROG_MAX_LINE_BLOCK_SIZE ||
        program_limit_exceeded(counts)) {
        yyerror("Program too large");
        return nullptr;
    }

    program_layout_t layout;
    program_t *prog = allocate_program(counts, &layout);
    partial_program = prog;
    prog->name = current_file;
    current_file = nullptr;

    copy_program_part(prog, layout, PART_CODE, code.block, code.current_size);

    // The kept functions in table order; the program takes over their names.
    std::vector<function_t> table;
    std::vector<uint16_t> type_start;
    const uint16_t *arg_index = area_items<uint16_t>(AREA_ARG_INDEX);
    for (uint32_t f : kept_order) {
        table.push_back(funcs[f]);
        type_start.push_back(f < area_count<uint16_t>(AREA_ARG_INDEX) ? arg_index[f] : 0xFFFF);
        funcs[f].name = nullptr;
    }
    for (uint32_t f = 0; f < nfunc; f++) {
        if (funcs[f].name) free_string(funcs[f].name);
        funcs[f].name = nullptr;
    }
    copy_program_part(prog, layout, PART_FUNCTIONS, table.data(),
                      table.size() * sizeof(function_t));
    copy_program_part(prog, layout, PART_FUNCTION_FLAGS, prog_flags,
                      (size_t(comp_last_inherited) + table.size()) * sizeof(uint16_t));
    if (keep_types) {
        copy_program_part(prog, layout, PART_ARGUMENT_TYPES, mem_block[AREA_ARG_TYPES].block,
                          num_arg_types * sizeof(uint16_t));
        copy_program_part(prog, layout, PART_TYPE_START, type_start.data(),
                          type_start.size() * sizeof(uint16_t));
    }
    copy_program_part(prog, layout, PART_CLASSES, mem_block[AREA_CLASSES].block,
                      mem_block[AREA_CLASSES].current_size);
    copy_program_part(prog, layout, PART_CLASS_MEMBERS, mem_block[AREA_CLASS_MEMBERS].block,
                      mem_block[AREA_CLASS_MEMBERS].current_size);

    // A slot that a folded constant left empty holds the empty string, so
    // that every entry of the table is a string the program owns.
    char **strings = area_items<char *>(AREA_STRINGS);
    for (uint32_t i = 0; i < counts.num_strings; i++)
        if (!strings[i]) strings[i] = make_shared_string("");
    copy_program_part(prog, layout, PART_STRINGS, strings, counts.num_strings * sizeof(char *));
    mem_block[AREA_STRINGS].current_size = 0;
    copy_program_part(prog, layout, PART_VARIABLE_NAMES, mem_block[AREA_VAR_NAMES].block,
                      mem_block[AREA_VAR_NAMES].current_size);
    mem_block[AREA_VAR_NAMES].current_size = 0;
    copy_program_part(prog, layout, PART_VARIABLE_TYPES, mem_block[AREA_VAR_TYPES].block,
                      counts.num_variables_defined * sizeof(uint16_t));
    copy_program_part(prog, layout, PART_INHERITS, mem_block[AREA_INHERITS].block,
                      mem_block[AREA_INHERITS].current_size);
    // From here on the program is complete enough to be freed as a whole.
    for (uint32_t i = 0; i < prog->num_inherited; i++)
        reference_prog(prog->inherit[i].prog, "inherit");
    prog->num_variables_total = area_count<variable_t>(AREA_ALL_VARIABLES);

    // heart_beat: 1 + its runtime index, unless it has no body.
    prog->heart_beat = 0;
    if (ident_hash_elem_t *ihe = lookup_ident("heart_beat"); ihe && ihe->dn.function_num != -1) {
        int def = ihe->dn.function_num;
        const compiler_temp_t &r = area_items<compiler_temp_t>(AREA_FUNCTION_DEFS)[def];
        int index = comp_def_index_map[def];
        if (index >= 0 && !(r.flags & (FUNC_UNDEFINED | FUNC_PROTOTYPE)))
            prog->heart_beat = static_cast<uint32_t>(index + 1);
    }

    // The line-number block: its size, where the records start (in 16-bit
    // words), the file pairs, then the records.
    auto *block = static_cast<unsigned char *>(xalloc(line_block_size));
    uint16_t header[2] = {static_cast<uint16_t>(line_block_size),
                          static_cast<uint16_t>(2 + file_info.current_size / 2)};
    memcpy(block, header, sizeof header);
    memcpy(block + 4, file_info.block, file_info.current_size);
    memcpy(block + 4 + file_info.current_size, line_records.block, line_records.current_size);
    prog->file_info = reinterpret_cast<uint16_t *>(block);
    prog->line_info = block + 4 + file_info.current_size;
    prog->line_swap_index = -1;

    // The interpreter trusts what the walk proves of the code (operands in
    // range, the stack's depth): code that fails it is a compiler fault,
    // reported rather than run.
    program_check_t check;
    check.list_string_switches = false;
    if (!check_program(prog, &check)) {
        std::string msg = "Generated code refused: " + check.problem;
        yyerror(msg.c_str());
        discard_partial_program();
        return nullptr;
    }
    partial_program = nullptr;
    reference_prog(prog, "compile_file");
    kept_order.clear();
    return prog;
}

void discard_partial_program() {
    if (!partial_program) return;
    program_t *prog = partial_program;
    partial_program = nullptr;
    deallocate_program(prog);
    kept_order.clear();
}
