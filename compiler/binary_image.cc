// Writing a program into the file form of a saved program, the bounded
// reader of that form, and the conversion of string-switch keys between
// string addresses and string indices.
#include "compiler/binary_image.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "interpreter/bytecode.h"
#include "values/stralloc.h"

namespace {

// Goes through write_u16, the counterpart of the read_u16 that image_reader uses, so both sides
// agree on the byte order.
void put_u16(std::string &o, uint16_t v) {
    unsigned char b[2];
    write_u16(b, v);
    o.append(reinterpret_cast<const char *>(b), sizeof b);
}

void put_i32(std::string &o, int32_t v) {
    unsigned char b[4];
    write_i32(b, v);
    o.append(reinterpret_cast<const char *>(b), sizeof b);
}

// The count is cut to 16 bits, so n must not exceed 65,535: for 65,536 bytes the count would say 0
// while all the bytes still followed, and a reader would lose its place.
void put_counted(std::string &o, const char *text, size_t n) {
    put_u16(o, uint16_t(n));
    o.append(text, n);
}

void put_string(std::string &o, const char *s) {
    put_counted(o, s, COUNTED_STRLEN(s));
}

// Null counts as not fitting, so program_image turns down a program with a missing name before
// put_string would measure it.
bool fits(const char *s) {
    return s && COUNTED_STRLEN(s) <= BINARY_MAX_FIELD;
}

// The rows of the string switch whose opcode is at `at`, or false when the
// offset holds no string switch whose table lies inside the code.
bool string_switch_rows(const program_t *prog, unsigned char *code, uint32_t at,
                        unsigned char **rows, uint32_t *count) {
    // The bound comes first: the opcode and its operands are read only once they are known to lie
    // inside the code.
    if (at + SWITCH_OPERANDS_SIZE >= prog->program_size || code[at] != F_SWITCH) return false;
    switch_operands_t s = read_switch_operands(code + at + 1);
    // table and end count from the byte after the opcode, so with the opcode at 100 and table 20
    // the rows start at code + 121. The length must be a whole number of rows, or the last row
    // would reach past the end.
    if (!switch_has_string_keys(s.type) || s.end < s.table ||
        at + 1 + uint32_t(s.end) > prog->program_size ||
        (s.end - s.table) % SWITCH_STRING_ROW_SIZE != 0)
        return false;
    *rows = code + at + 1 + s.table;
    *count = uint32_t(s.end - s.table) / SWITCH_STRING_ROW_SIZE;
    return true;
}

// Keys to string indices, in a copy of prog's code.
bool patch_out(const program_t *prog, unsigned char *code, const mem_block_t &patches) {
    // Walks down so that a lower index overwrites a higher one: if strings 5 and 2 share an
    // address, 5 is stored first and 2 replaces it.
    std::unordered_map<uintptr_t, int64_t> index;
    for (uint32_t i = prog->num_strings; i-- > 0;)
        index[reinterpret_cast<uintptr_t>(prog->strings[i])] = i; // the first index wins
    // The block is a run of 16-bit code offsets, hence half its size in bytes. An offset that
    // leads to no string switch is skipped and does not fail the save.
    const auto *offsets = reinterpret_cast<const unsigned char *>(patches.block);
    for (uint32_t n = patches.current_size / 2; n-- > 0;) {
        unsigned char *rows;
        uint32_t count;
        if (!string_switch_rows(prog, code, read_u16(offsets + 2 * n), &rows, &count)) continue;
        for (uint32_t r = 0; r < count; r++) {
            unsigned char *row = rows + r * SWITCH_STRING_ROW_SIZE;
            uint64_t key = read_u64(row);
            int64_t i = -1;
            // Key 0 stands for no string and is written as -1, because 0 is itself a valid string
            // index. patch_in turns -1 back into 0.
            if (key != 0) {
                auto found = index.find(uintptr_t(key));
                if (found == index.end()) return false;
                i = found->second;
            }
            // The rows keep their order here, which is that of this run's addresses; patch_in
            // sorts them again for the addresses it finds.
            write_u64(row, uint64_t(i));
        }
    }
    return true;
}

// Within the copy of a block, the place of what a pointer of the original
// points at.
template <class T> T *in_copy(program_t *copy, const program_t *prog, T *p) {
    // p must point into prog's own block: its distance from prog is applied to copy, so a table 64
    // bytes into prog is found 64 bytes into copy.
    if (!p) return nullptr;
    return reinterpret_cast<T *>(reinterpret_cast<unsigned char *>(copy) +
                                 (reinterpret_cast<const unsigned char *>(p) -
                                  reinterpret_cast<const unsigned char *>(prog)));
}

// What the file keeps of the block: no address of anything outside it (the
// names and strings come in fields of their own), no counts of this run.
void clear_outside_pointers(program_t *copy, const program_t *prog) {
    copy->name = nullptr;
    copy->file_info = nullptr;
    copy->line_info = nullptr;
    copy->function_name_index = nullptr;
    copy->line_swap_index = -1;
    copy->ref = copy->func_ref = 0;
    copy->extra_ref = copy->extra_func_ref = 0;
    // The tables are reached through prog's pointers moved into the copy. The copy's own pointers
    // still lead to the original, and clearing through them would wipe the program in use.
    function_t *funcs = in_copy(copy, prog, prog->function_table);
    for (uint32_t i = 0; i < prog->num_functions_defined; i++) {
        funcs[i].name = nullptr;
        funcs[i].calls = funcs[i].self = funcs[i].children = 0;
    }
    char **strings = in_copy(copy, prog, prog->strings);
    for (uint32_t i = 0; i < prog->num_strings; i++)
        strings[i] = nullptr;
    char **variables = in_copy(copy, prog, prog->variable_table);
    for (uint32_t i = 0; i < prog->num_variables_defined; i++)
        variables[i] = nullptr;
    inherit_t *inherits = in_copy(copy, prog, prog->inherit);
    for (uint32_t i = 0; i < prog->num_inherited; i++)
        inherits[i].prog = nullptr;
}

} // namespace

bool program_image(const program_t *prog, int32_t driver_identity, int32_t config_identity,
                   const mem_block_t &includes, const mem_block_t &switch_patches,
                   std::string *image, const char **why) {
    // The sign is tested before the conversion to size_t, which would turn a negative size into a
    // huge one.
    if (prog->total_size < 0 || size_t(prog->total_size) > BINARY_MAX_FIELD ||
        includes.current_size > BINARY_MAX_FIELD || switch_patches.current_size > BINARY_MAX_FIELD) {
        *why = nullptr; // nothing is saved, as for any program too large
        return false;
    }
    // Every name is measured before anything is written, since put_counted itself does not check
    // lengths.
    bool names_fit = fits(prog->name);
    for (uint32_t i = 0; i < prog->num_inherited; i++)
        names_fit = names_fit && fits(prog->inherit[i].prog->name);
    for (uint32_t i = 0; i < prog->num_strings; i++)
        names_fit = names_fit && fits(prog->strings[i]);
    for (uint32_t i = 0; i < prog->num_variables_defined; i++)
        names_fit = names_fit && fits(prog->variable_table[i]);
    for (uint32_t i = 0; i < prog->num_functions_defined; i++)
        names_fit = names_fit && fits(prog->function_table[i].name);
    if (!names_fit) {
        *why = "String too long for save_binary.\n";
        return false;
    }

    // The block, copied to a place of the right alignment and prepared there.
    const size_t total = size_t(prog->total_size);
    // Eight-byte elements give the block its alignment. The size is rounded up, so 21 bytes take 3
    // elements, but only the first total bytes reach the file.
    std::vector<uint64_t> room((total + 7) / 8);
    memcpy(room.data(), prog, total);
    auto *copy = reinterpret_cast<program_t *>(room.data());
    // Only the copy's code is patched; prog keeps its string addresses and can go on running.
    if (prog->program &&
        !patch_out(prog, in_copy(copy, prog, prog->program), switch_patches)) {
        *why = "A string switch of the program has a key that is no program string.\n";
        return false;
    }
    clear_outside_pointers(copy, prog);
    locate_out(copy, prog);

    // Every failure has returned by now, so the caller's image is replaced only by a complete one.
    std::string &o = *image;
    o.clear();
    o.append(BINARY_MAGIC, sizeof BINARY_MAGIC);
    put_i32(o, driver_identity);
    put_i32(o, config_identity);
    put_counted(o, includes.block, includes.current_size);
    put_string(o, prog->name);
    // The block has a 32-bit size of its own in front instead of the 16-bit count of the other
    // fields.
    put_i32(o, prog->total_size);
    o.append(reinterpret_cast<const char *>(room.data()), total);
    // No number of entries is written for these four lists; it has to come from the counts inside
    // the block, so the order of the fields matters.
    for (uint32_t i = 0; i < prog->num_inherited; i++)
        put_string(o, prog->inherit[i].prog->name);
    for (uint32_t i = 0; i < prog->num_strings; i++)
        put_string(o, prog->strings[i]);
    for (uint32_t i = 0; i < prog->num_variables_defined; i++)
        put_string(o, prog->variable_table[i]);
    for (uint32_t i = 0; i < prog->num_functions_defined; i++)
        put_string(o, prog->function_table[i].name);
    // The first element of file_info serves as its size in bytes and is saved along with the rest.
    // Without file_info a zero count keeps the next field in its place.
    if (prog->file_info)
        put_counted(o, reinterpret_cast<const char *>(prog->file_info), prog->file_info[0]);
    else
        put_u16(o, 0);
    put_counted(o, switch_patches.block, switch_patches.current_size);
    return true;
}

// ==== Reading ====

bool image_reader::bytes(size_t n, const unsigned char **out) {
    // Compares with what is left instead of advancing first, so a huge n cannot carry the position
    // past the end. After a failure any later read of one or more bytes fails too.
    if (n > left()) {
        at_ = end_; // nothing more can be read
        return false;
    }
    *out = at_;
    at_ += n;
    return true;
}

bool image_reader::u16(uint16_t *v) {
    const unsigned char *p;
    if (!bytes(2, &p)) return false;
    *v = read_u16(p);
    return true;
}

bool image_reader::i32(int32_t *v) {
    const unsigned char *p;
    if (!bytes(4, &p)) return false;
    *v = read_i32(p);
    return true;
}

// The text is a view into the reader's own bytes, not a copy, so it must not outlive them.
bool image_reader::counted(std::string_view *text) {
    uint16_t n;
    const unsigned char *p;
    if (!u16(&n) || !bytes(n, &p)) return false;
    *text = std::string_view(reinterpret_cast<const char *>(p), n);
    return true;
}

// prog->strings must already hold this run's strings. On false, earlier switches may have been
// rewritten already, so the program must not be run.
bool patch_in(program_t *prog, const uint16_t *offsets, size_t count) {
    std::vector<std::pair<uint64_t, uint16_t>> sorted;
    for (size_t n = count; n-- > 0;) {
        unsigned char *rows;
        uint32_t num_rows;
        if (!string_switch_rows(prog, prog->program, offsets[n], &rows, &num_rows)) continue;
        sorted.clear();
        for (uint32_t r = 0; r < num_rows; r++) {
            const unsigned char *row = rows + r * SWITCH_STRING_ROW_SIZE;
            auto i = int64_t(read_u64(row));
            uint64_t key = 0;
            // An index from the file is checked against num_strings before use; with 10 strings, 0
            // to 9 and the special -1 pass.
            if (i != -1) {
                if (i < 0 || uint64_t(i) >= prog->num_strings) return false;
                key = reinterpret_cast<uintptr_t>(prog->strings[i]);
            }
            // The 16-bit value after the key travels with it, so sorting keeps each key with its
            // own target.
            sorted.emplace_back(key, read_u16(row + 8));
        }
        // The table is searched by key: the new addresses need a new order.
        std::sort(sorted.begin(), sorted.end());
        // Written back only after all rows were read, as a sorted row may land on one that had not
        // been read yet. If strings 3 and 7 now lie at 0x5000 and 0x2000, the row of 7 comes
        // first.
        for (uint32_t r = 0; r < num_rows; r++)
            write_string_switch_row(rows + r * SWITCH_STRING_ROW_SIZE, uintptr_t(sorted[r].first),
                                    sorted[r].second);
    }
    return true;
}
