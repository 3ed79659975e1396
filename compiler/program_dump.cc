// The program dump's text: name, inherits, code bytes, function table,
// variables and strings, then on request the disassembly and the line
// tables.
#include "compiler/program_dump.h"

#include "compiler/disassemble.h"
#include "compiler/program.h"
#include "interpreter/bytecode.h"
#include "interpreter/trace.h"
#include "interpreter/upcalls.h"

namespace {

// Longer strings are cut here without a mark. The limit counts characters read, so a newline
// printed as two characters still counts as one.
constexpr int DUMP_STRING_CHARS = 32;
constexpr int CODE_BYTES_PER_LINE = 16;

void write_inherits(FILE *f, const program_t *prog) {
    fprintf(f, "INHERITS:\n");
    fprintf(f, "\tname                    fio    vio\n");
    fprintf(f, "\t----------------        ---    ---\n");
    for (uint32_t i = 0; i < prog->num_inherited; i++) {
        const inherit_t &ih = prog->inherit[i];
        fprintf(f, "\t%-20s  %5d  %5d\n", ih.prog->name, int(ih.function_index_offset),
                int(ih.variable_index_offset));
    }
}

void write_code_bytes(FILE *f, const program_t *prog) {
    fprintf(f, "PROGRAM:");
    for (uint32_t i = 0; i < prog->program_size; i++) {
        // The offset label is hex but the bytes after it are decimal: byte 16 starts a new row
        // labelled 0010, and a byte of value 255 prints as 255.
        if (i % CODE_BYTES_PER_LINE == 0) fprintf(f, "\n\t%04x: ", i);
        fprintf(f, "%02d ", prog->program[i]);
    }
    fprintf(f, "\n");
}

// The seven flag letters of a function slot; "-" for each flag not set.
void flag_text(int flags, bool alias, char out[8]) {
    out[0] = (flags & FUNC_INHERITED) ? 'i' : '-';
    out[1] = (flags & FUNC_UNDEFINED) ? 'u' : '-';
    out[2] = (flags & FUNC_STRICT_TYPES) ? 's' : '-';
    out[3] = (flags & FUNC_PROTOTYPE) ? 'p' : '-';
    out[4] = alias ? 'a' : '-';
    out[5] = (flags & FUNC_TRUE_VARARGS) ? 'V' : '-';
    out[6] = (flags & FUNC_VARARGS) ? 'v' : '-';
    out[7] = '\0';
}

// The last inherit whose first function slot is not above index.
uint32_t defining_inherit(const program_t *prog, uint32_t index) {
    // Relies on the inherits' offsets ascending. With offsets 0, 5 and 5, index 4 gives inherit 0
    // and index 7 gives inherit 2: on a tie the later one wins, so an inherit that adds no slots
    // is passed over. The result is also 0 when nothing matches, so callers must check
    // num_inherited themselves.
    uint32_t found = 0;
    for (uint32_t i = 0; i < prog->num_inherited; i++)
        if (prog->inherit[i].function_index_offset <= index) found = i;
    return found;
}

void write_functions(FILE *f, program_t *prog) {
    fprintf(f, "FUNCTIONS:\n");
    fprintf(f, "      name                  offset  flags  fio  # locals  # args\n");
    fprintf(f, "      --------------------- ------ ------- ---  --------  ------\n");
    uint32_t n = num_runtime_functions(prog);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t index = i;
        int flags = prog->function_flags[i];
        bool alias = flags & FUNC_ALIAS;
        // An alias slot keeps its target's index in its flags word. From here on index and flags
        // describe the target, while i still numbers the row: if slot 7 aliases slot 2, row 7
        // shows slot 2's name and flags plus the letter a.
        if (alias) {
            index = uint32_t(flags & FUNC_ALIAS_TARGET_MASK);
            flags = index < n ? prog->function_flags[index] : 0;
        }
        char text[8];
        flag_text(flags, alias, text);
        // Must come before the lookup below, which needs a slot inside the table.
        if (index >= n) {
            fprintf(f, "%4d: <alias of %d, out of range>\n", int(i), int(index));
            continue;
        }
        const function_t *fn = find_func_entry(prog, int(index));
        // The offset column changes meaning here. For an inherited slot it is the inherit's
        // number, and fio is the slot counted from that inherit's first: with offsets 0 and 5,
        // slot 7 prints 1 and 2. For an own function it is the index past last_inherited, and fio
        // stays blank.
        if (flags & FUNC_INHERITED) {
            uint32_t inh = defining_inherit(prog, index);
            uint32_t first = prog->num_inherited ? prog->inherit[inh].function_index_offset : 0;
            fprintf(f, "%4d: %-20s  %5d  %7s %5d\n", int(i), fn->name, int(inh), text,
                    int(index - first));
        } else {
            fprintf(f, "%4d: %-20s  %5d  %7s      %7d   %5d\n", int(i), fn->name,
                    int(index - prog->last_inherited), text, fn->num_local, fn->num_arg);
        }
    }
}

void write_variables(FILE *f, const program_t *prog) {
    fprintf(f, "VARIABLES:\n");
    // Covers only the variables this program defines itself; inherited ones are not listed.
    for (uint32_t i = 0; i < prog->num_variables_defined; i++)
        fprintf(f, "%4d: %-12s\n", int(i), prog->variable_table[i]);
}

void write_strings(FILE *f, const program_t *prog) {
    fprintf(f, "STRINGS:\n");
    for (uint32_t i = 0; i < prog->num_strings; i++) {
        fprintf(f, "%4d: ", int(i));
        const char *s = prog->strings[i];
        // A null string prints as an empty row, so the numbering stays in step with the table.
        for (int k = 0; s && k < DUMP_STRING_CHARS && s[k]; k++) {
            if (s[k] == '\n')
                fputs("\\n", f);
            else
                fputc(s[k], f);
        }
        fputc('\n', f);
    }
}

} // namespace

// prog is not const because printing the line tables may load them into it.
void write_program_dump(FILE *f, program_t *prog, int flags) {
    fprintf(f, "NAME: /%s\n", prog->name);
    write_inherits(f, prog);
    write_code_bytes(f, prog);
    write_functions(f, prog);
    write_variables(f, prog);
    write_strings(f, prog);
    if (flags & DUMP_DISASSEMBLY) {
        fprintf(f, "\n;;;  *** Disassembly ***\n");
        disassemble(f, prog->program, 0, prog->program_size, prog);
    }
    if (flags & DUMP_LINE_NUMBERS) {
        fprintf(f, "\n;;;  *** Line Number Info ***\n");
        dump_line_numbers(f, prog);
    }
}

void dump_line_numbers(FILE *f, program_t *prog) {
    // Line tables may not be in memory yet, so they are fetched on first need. The block is read
    // only after open_line_block accepts it.
    if (!prog->file_info) load_line_numbers(prog);
    line_block_t b;
    if (!open_line_block(prog->file_info, &b)) {
        fprintf(f, "Failed to load line numbers\n");
        return;
    }
    fprintf(f, "\nabsolute line -> (file, line) table:\n");
    for (uint32_t i = 0; i < b.num_pairs; i++) {
        int lines = b.pairs[2 * i], file = b.pairs[2 * i + 1];
        // File numbers start at 1, so file 1 is strings[0]. Testing for at least 1 first keeps
        // zero and negative numbers from reaching the unsigned compare and the index.
        const char *name = file >= 1 && uint32_t(file) <= prog->num_strings
                               ? prog->strings[file - 1]
                               : "<out of range>";
        fprintf(f, "%i lines from %i [%s]\n", lines, file, name);
    }
    fprintf(f, "\naddress -> absolute line table:\n");
    // Records hold run lengths, not addresses, so the start of each range is the sum of the
    // lengths before it: lengths 4 and 3 print 0-3 and 4-6.
    uint32_t address = 0;
    for (uint32_t i = 0; i < b.num_records; i++) {
        const unsigned char *r = b.records + i * LINE_RECORD_SIZE;
        uint32_t n = r[0];
        // The length is one byte and the line number follows it. A zero length prints the same
        // address twice, since subtracting 1 would give an end before the start.
        fprintf(f, "%4x-%4x: %i\n", address, n ? address + n - 1 : address, read_i32(r + 1));
        address += n;
    }
}
