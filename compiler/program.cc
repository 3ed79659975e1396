// Program blocks: their layout, reference counting and freeing, moving a
// block to another address, and the lookups of a runtime function index and
// of a variable index.
#include "compiler/program.h"

#include "interpreter/code_runs.h"
#include "interpreter/interpret.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/xalloc.h"
#include "values/upcalls.h"
#include "values/stralloc.h"

// Builds a program as one zeroed allocation whose part sizes and offsets are computed from counts,
// then shares it under two holds, ref and func_ref, and frees it when both are zero. The counts
// pass the limit check before any memory is taken, and later copies into a part are checked
// against the same layout. Because the tables are reached through pointers into the block, a move
// needs locate_out before it and locate_in after it. The lookups walk from a program into its
// inherits, rebasing the index at each level until they reach the program that owns the entry. The
// two statistics below are raised on allocation and lowered on both freeing paths.
int total_num_prog_blocks = 0;
int64_t total_prog_block_size = 0;

// ==== Layout ====

namespace {

// Rounds up to the next multiple of the alignment, which must be a power of two for the mask to
// work: 13 gives (13 + 7) & ~7 = 16, and 16 stays 16.
constexpr size_t align_up(size_t n) {
    return (n + PROGRAM_PART_ALIGN - 1) & ~(PROGRAM_PART_ALIGN - 1);
}
// The first part starts right after the header, so a header of another size would misalign every
// part behind it.
static_assert(sizeof(program_t) % PROGRAM_PART_ALIGN == 0);

// Indexed by program_part_t, so the order must match the enum; copy_program_part uses these names
// in its fatal message.
const char *const part_names[NUM_PROGRAM_PARTS] = {
    "code",          "functions", "function flags", "argument types", "type starts", "classes",
    "class members", "strings",   "variable names", "variable types", "inherits",
};

} // namespace

program_layout_t compute_program_layout(const program_counts_t &c) {
    program_layout_t l{};
    const bool types_kept = c.num_argument_types != 0;
    l.size[PART_CODE] = c.program_size;
    l.size[PART_FUNCTIONS] = size_t(c.num_functions_defined) * sizeof(function_t);
    l.size[PART_FUNCTION_FLAGS] =
        (size_t(c.last_inherited) + c.num_functions_defined) * sizeof(uint16_t);
    l.size[PART_ARGUMENT_TYPES] = size_t(c.num_argument_types) * sizeof(uint16_t);
    // type_start holds positions in argument_types, so it takes room only when argument types are
    // kept, even if the program has functions.
    l.size[PART_TYPE_START] = types_kept ? size_t(c.num_functions_defined) * sizeof(uint16_t) : 0;
    l.size[PART_CLASSES] = size_t(c.num_classes) * sizeof(class_def_t);
    l.size[PART_CLASS_MEMBERS] = size_t(c.num_class_members) * sizeof(class_member_entry_t);
    l.size[PART_STRINGS] = size_t(c.num_strings) * sizeof(char *);
    l.size[PART_VARIABLE_NAMES] = size_t(c.num_variables_defined) * sizeof(char *);
    l.size[PART_VARIABLE_TYPES] = size_t(c.num_variables_defined) * sizeof(uint16_t);
    l.size[PART_INHERITS] = size_t(c.num_inherited) * sizeof(inherit_t);

    size_t at = sizeof(program_t);
    for (int i = 0; i < NUM_PROGRAM_PARTS; i++) {
        l.offset[i] = at;
        // Only the offset is rounded, while size keeps the exact byte count. With 13 bytes of code
        // the functions start 16 bytes after the code, yet a copy of 14 bytes into the code is
        // still refused.
        at += align_up(l.size[i]);
    }
    l.total_size = at;
    return l;
}

// The checks compare with >, so a count equal to its limit fits: 0x8000 function slots give a
// highest index of 0x7FFF, the largest target an alias can hold. Code size and variable counts
// have no limit of their own here and are bounded by the total size.
const char *program_limit_exceeded(const program_counts_t &c) {
    // Added in 64 bits, since two large 32-bit counts could wrap to a small sum and pass.
    if (uint64_t(c.last_inherited) + c.num_functions_defined > PROG_MAX_FUNCTION_SLOTS)
        return "function slots";
    if (c.num_strings > PROG_MAX_STRINGS) return "strings";
    if (c.num_classes > PROG_MAX_CLASSES) return "classes";
    if (c.num_class_members > PROG_MAX_CLASS_MEMBERS) return "class members";
    if (c.num_argument_types > PROG_MAX_ARGUMENT_TYPES) return "argument types";
    if (c.num_inherited > PROG_MAX_INHERITS) return "inherits";
    if (compute_program_layout(c).total_size > PROG_MAX_TOTAL_SIZE) return "program size";
    return nullptr;
}

program_t *allocate_program(const program_counts_t &c, program_layout_t *layout) {
    if (const char *what = program_limit_exceeded(c))
        fatal("allocate_program: a program passes the limit of its %s.\n", what);
    *layout = compute_program_layout(c);
    // Zeroing matters beyond the tables: name, file_info, function_name_index and runs start null,
    // which the freeing code tests or relies on, and both reference counts start at 0.
    auto *block = static_cast<unsigned char *>(xcalloc(1, layout->total_size));
    auto *prog = reinterpret_cast<program_t *>(block);
    // An empty part has the same offset as the part after it, so it gets null instead of a pointer
    // to its neighbour's data.
    auto part = [&](program_part_t p) -> void * {
        return layout->size[p] ? block + layout->offset[p] : nullptr;
    };
    prog->program = static_cast<unsigned char *>(part(PART_CODE));
    prog->function_table = static_cast<function_t *>(part(PART_FUNCTIONS));
    prog->function_flags = static_cast<uint16_t *>(part(PART_FUNCTION_FLAGS));
    prog->argument_types = static_cast<uint16_t *>(part(PART_ARGUMENT_TYPES));
    prog->type_start = static_cast<uint16_t *>(part(PART_TYPE_START));
    prog->classes = static_cast<class_def_t *>(part(PART_CLASSES));
    prog->class_members = static_cast<class_member_entry_t *>(part(PART_CLASS_MEMBERS));
    prog->strings = static_cast<char **>(part(PART_STRINGS));
    prog->variable_table = static_cast<char **>(part(PART_VARIABLE_NAMES));
    prog->variable_types = static_cast<uint16_t *>(part(PART_VARIABLE_TYPES));
    prog->inherit = static_cast<inherit_t *>(part(PART_INHERITS));

    // num_variables_total is not among the counts and stays 0 here; it must be filled in before
    // variable_name or walk_variables relies on it.
    prog->program_size = c.program_size;
    prog->last_inherited = c.last_inherited;
    prog->num_functions_defined = c.num_functions_defined;
    prog->num_classes = c.num_classes;
    prog->num_strings = c.num_strings;
    prog->num_variables_defined = c.num_variables_defined;
    prog->num_inherited = c.num_inherited;
    // The narrowing loses nothing, because the limit check above keeps the total within INT32_MAX.
    prog->total_size = int32_t(layout->total_size);
    prog->line_swap_index = -1;

    total_num_prog_blocks++;
    total_prog_block_size += prog->total_size;
    return prog;
}

void copy_program_part(program_t *prog, const program_layout_t &layout, program_part_t part,
                       const void *src, size_t bytes) {
    // The name may still be null while a block is being filled, and both fatal messages print it.
    const char *name = prog->name ? prog->name : "<unnamed>";
    if (part < 0 || part >= NUM_PROGRAM_PARTS)
        fatal("Program size miscalculated for /%s.\nno part %d\n", name, int(part));
    if (bytes > layout.size[part]) {
        fatal("Program size miscalculated for /%s.\n%s: is: %zu, expected at most: %zu\n", name,
              part_names[part], bytes, layout.size[part]);
    }
    // An empty copy touches nothing, so src may be null when bytes is 0.
    if (bytes) memcpy(reinterpret_cast<unsigned char *>(prog) + layout.offset[part], src, bytes);
}

// ==== Lifetime ====

void reference_prog(program_t *prog, const char *) {
    // The count is unsigned, so it reaches 0 after an increment only by wrapping, which would make
    // a program in use look free.
    if (++prog->ref == 0) fatal("reference_prog: reference count of /%s overflows.\n", prog->name);
}

void free_prog(program_t *prog, int free_sub_strings) {
    // Tested before the decrement, which would otherwise wrap 0 to a huge count and keep the block
    // forever.
    if (prog->ref == 0) fatal("free_prog: /%s has no reference left to free.\n", prog->name);
    // With ref at 0 but func_ref above it the program stays whole, and unpin_program frees it when
    // the last function pointer lets go.
    if (--prog->ref > 0 || prog->func_ref > 0) return;
    if (free_sub_strings) {
        deallocate_program(prog);
        return;
    }
    // This path also leaves the references held on inherited programs in place, unlike
    // deallocate_program.
    total_num_prog_blocks--;
    total_prog_block_size -= prog->total_size;
    if (prog->program) forget_trace_ring_code(prog->program, prog->program_size);
    free_program_runs(prog);
    xfree(prog);
}

// The counterpart of free_prog: whichever of the two brings the second count to zero does the
// freeing.
void unpin_program(program_t *prog) {
    if (--prog->func_ref == 0 && prog->ref == 0) deallocate_program(prog);
}

// Looks at neither reference count, so callers must have found both at zero. The tables live
// inside the block, so everything they refer to is released first and the block itself last.
void deallocate_program(program_t *prog) {
    total_num_prog_blocks--;
    total_prog_block_size -= prog->total_size;

    for (uint32_t i = 0; i < prog->num_functions_defined; i++)
        free_string(prog->function_table[i].name);
    for (uint32_t i = 0; i < prog->num_strings; i++)
        free_string(prog->strings[i]);
    for (uint32_t i = 0; i < prog->num_variables_defined; i++)
        free_string(prog->variable_table[i]);
    // Each inherit holds one reference, so this can free a whole chain of inherited programs
    // recursively.
    for (uint32_t i = 0; i < prog->num_inherited; i++)
        free_prog(prog->inherit[i].prog, 1);
    if (prog->name) free_string(prog->name);

    if (prog->program) forget_trace_ring_code(prog->program, prog->program_size);
    free_program_runs(prog);
    if (prog->line_swap_index != -1) remove_line_swap(prog);
    if (prog->file_info) xfree(prog->file_info);
    if (prog->function_name_index) xfree(prog->function_name_index);
    xfree(prog);
}

// ==== Moving blocks ====

namespace {

// The block's pointers into itself, in the order they are converted.
template <class F> void for_each_inner_pointer(program_t *prog, F &&f) {
    f(reinterpret_cast<void **>(&prog->program));
    f(reinterpret_cast<void **>(&prog->function_table));
    f(reinterpret_cast<void **>(&prog->function_flags));
    f(reinterpret_cast<void **>(&prog->classes));
    f(reinterpret_cast<void **>(&prog->class_members));
    f(reinterpret_cast<void **>(&prog->strings));
    f(reinterpret_cast<void **>(&prog->variable_table));
    f(reinterpret_cast<void **>(&prog->variable_types));
    f(reinterpret_cast<void **>(&prog->inherit));
    f(reinterpret_cast<void **>(&prog->argument_types));
    f(reinterpret_cast<void **>(&prog->type_start));
}

} // namespace

// Afterwards the part pointers are plain offsets and must not be followed until locate_in has run.
// For a copy at 0x2000 of a block at 0x1000, a pointer 0x1100 becomes 0x100 only when base is the
// old block.
void locate_out(program_t *prog, const void *base) {
    auto from = reinterpret_cast<uintptr_t>(base ? base : prog);
    for_each_inner_pointer(prog, [from](void **p) {
        if (*p) *p = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(*p) - from);
    });
}

void locate_in(program_t *prog) {
    auto to = reinterpret_cast<uintptr_t>(prog);
    for_each_inner_pointer(prog, [to](void **p) {
        // Null is skipped, as adding the base would turn an absent part into a pointer to the
        // header.
        if (*p) *p = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(*p) + to);
    });
}

// With names at addresses 0x300, 0x100 and 0x200 the result is {1, 2, 0}. It must be rebuilt
// whenever the name addresses change, since find_own_function searches by them.
void build_function_name_index(program_t *prog) {
    if (prog->function_name_index) xfree(prog->function_name_index);
    prog->function_name_index = nullptr;
    uint32_t n = prog->num_functions_defined;
    if (n == 0) return;
    auto *order = static_cast<uint32_t *>(xalloc(n * sizeof(uint32_t)));
    for (uint32_t i = 0; i < n; i++)
        order[i] = i;
    const function_t *table = prog->function_table;
    std::sort(order, order + n, [table](uint32_t a, uint32_t b) {
        return reinterpret_cast<uintptr_t>(table[a].name) <
               reinterpret_cast<uintptr_t>(table[b].name);
    });
    prog->function_name_index = order;
}

// ==== Lookups ====

int find_own_function(const program_t *prog, const char *name) {
    uint32_t n = prog->num_functions_defined;
    const uint32_t *order = prog->function_name_index;
    // Without an index the initialiser sits last regardless of its address and would break the
    // sorted order, so it is left out. An index sorts it in among the others, so there it stays in
    // range and is refused on a match instead.
    if (!order && n && prog->function_table[n - 1].name[0] == '#') n--;
    // Names are compared by address, not by text, so the caller must pass the shared string
    // itself; an equal copy elsewhere is not found.
    uintptr_t key = reinterpret_cast<uintptr_t>(name);
    uint32_t low = 0, high = n;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        uint32_t pos = order ? order[mid] : mid;
        uintptr_t here = reinterpret_cast<uintptr_t>(prog->function_table[pos].name);
        if (here == key) return name[0] == '#' ? -1 : int(pos);
        if (here < key)
            low = mid + 1;
        else
            high = mid;
    }
    return -1;
}

namespace {

// Follows an alias slot of prog once; an alias of an alias is malformed.
int follow_alias(program_t *prog, int index) {
    // Tested before any other flag, because an alias keeps its target in the low bits: target 5
    // would otherwise read as FUNC_INHERITED.
    if (!(prog->function_flags[index] & FUNC_ALIAS)) return index;
    int target = prog->function_flags[index] & FUNC_ALIAS_TARGET_MASK;
    if (uint32_t(target) >= num_runtime_functions(prog) ||
        (prog->function_flags[target] & FUNC_ALIAS))
        fatal("find_func_entry: bad alias %d -> %d in /%s.\n", index, target, prog->name);
    return target;
}

} // namespace

function_t *find_func_entry(program_t *prog, int index, program_t **defining) {
    if (index < 0 || uint32_t(index) >= num_runtime_functions(prog))
        fatal("find_func_entry: index %d out of range in /%s.\n", index, prog->name);
    // The compiler marks every overridden slot of the top program as an
    // alias; an inherited program's own alias slots are followed as well, so
    // an alias bit is never read as a function flag.
    index = follow_alias(prog, index);
    // Each round goes one inherit level down. With inherits starting at slots 0 and 6, index 8
    // becomes index 2 of the second one.
    while (prog->function_flags[index] & FUNC_INHERITED) {
        if (prog->num_inherited == 0)
            fatal("find_func_entry: inherited slot %d without inherits in /%s.\n", index,
                  prog->name);
        // The last inherit whose first slot is not above the index.
        uint32_t low = 0, high = prog->num_inherited - 1;
        while (low < high) {
            // Rounds up because low = mid must make progress: with low 0 and high 1, rounding down
            // would give mid 0 forever. When inherits share a first slot the last of them is
            // chosen, so one that adds no slots is passed over.
            uint32_t mid = (low + high + 1) / 2;
            if (prog->inherit[mid].function_index_offset > uint32_t(index))
                high = mid - 1;
            else
                low = mid;
        }
        index -= int(prog->inherit[low].function_index_offset);
        prog = prog->inherit[low].prog;
        // The cast also catches an index that went negative in the subtraction.
        if (uint32_t(index) >= num_runtime_functions(prog))
            fatal("find_func_entry: inherited index %d out of range in /%s.\n", index, prog->name);
        index = follow_alias(prog, index);
    }
    // Without this check the subtraction below would wrap and address far outside function_table.
    if (uint32_t(index) < prog->last_inherited)
        fatal("find_func_entry: slot %d of /%s is inherited but not marked so.\n", index,
              prog->name);
    if (defining) *defining = prog;
    return &prog->function_table[uint32_t(index) - prog->last_inherited];
}

// The index is not range-checked, so it must be below the program's num_variables_total.
const char *variable_name(program_t *prog, int index) {
    for (;;) {
        if (prog->num_inherited == 0) return prog->variable_table[index];
        const inherit_t &last = prog->inherit[prog->num_inherited - 1];
        // Own variables follow those of the last inherit. With inherits at 0 and 3, the second
        // holding 2 variables, own ones start at 5: index 6 is own variable 1, and index 4 is
        // variable 1 of the second inherit.
        uint32_t first_own = last.variable_index_offset + last.prog->num_variables_total;
        if (uint32_t(index) >= first_own) return prog->variable_table[uint32_t(index) - first_own];
        int i = int(prog->num_inherited) - 1;
        while (i > 0 && prog->inherit[i].variable_index_offset > uint32_t(index))
            i--;
        index -= int(prog->inherit[i].variable_index_offset);
        prog = prog->inherit[i].prog;
    }
}
