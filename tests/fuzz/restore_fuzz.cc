// Fuzz target for save text from outside: each input is read as one value
// (the text of restore_variable and of MUD-mode messages) and as a save file
// restored into an object. A value that reads back must write and read again
// to a text of the same length, and nothing may be left allocated.
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "compiler/program.h"
#include "values/object.h"
#include "driver/save_format.h"
#include "driver/save_object.h"
#include "interpreter/apply.h"
#include "interpreter/error_context.h"
#include "tests/fuzz/fuzz_setup.h"

namespace {

object_t *holder;

// An object with four variables, the second of them static.
object_t *make_holder() {
    program_counts_t counts{};
    counts.num_variables_defined = 4;
    program_layout_t layout;
    program_t *prog = allocate_program(counts, &layout);
    const char *names[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; i++) {
        prog->variable_table[i] = make_shared_string(names[i]);
        prog->variable_types[i] = TYPE_MIXED | (i == 1 ? DECL_NOT_SAVED : 0);
    }
    prog->num_variables_total = 4;
    prog->ref = 1;
    object_t *ob = get_empty_object(4, "fuzz/holder");
    ob->prog = prog;
    return ob;
}

void clear_holder() {
    for (int i = 0; i < holder->num_variables; i++) {
        free_svalue(&holder->variables[i], "fuzz");
        holder->variables[i] = const0;
    }
}

std::string save_text(const svalue_t *v) {
    std::string text(svalue_save_size(v) - 1, '\0');
    char *end = text.data();
    save_svalue(v, &end);
    return text;
}

void read_value(const std::string &text) {
    svalue_t v;
    if (restore_svalue(text.c_str(), &v) != 0) {
        if (v.type != T_NUMBER || v.u.number != 0) abort(); // refused text leaves 0
        return;
    }
    std::string once = save_text(&v);
    svalue_t again;
    if (restore_svalue(once.c_str(), &again) != 0) abort();
    // Mapping entries may come back in another order, never another length.
    if (save_text(&again).size() != once.size()) abort();
    free_svalue(&again, "fuzz");
    free_svalue(&v, "fuzz");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (fuzz_start(), holder = make_holder(), true);
    (void)ready;
    std::string text(reinterpret_cast<const char *>(data), size);
    int arrays = num_arrays, mappings = num_mappings, strings = allocd_strings;

    try {
        read_value(text);
    } catch (const error_unwind &) {
    }

    int fd = open("fuzz.o", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, data, size) != ssize_t(size) || close(fd) != 0) abort();
    try {
        restore_object(holder, "fuzz", int(size & 1));
    } catch (const error_unwind &) {
    }
    clear_holder();
    free_svalue(&apply_ret_value, "fuzz"); // the checked path
    apply_ret_value = const0;

    if (num_arrays != arrays || num_mappings != mappings || allocd_strings != strings) abort();
    return 0;
}
