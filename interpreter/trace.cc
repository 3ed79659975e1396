// Line-number lookup over a program's line-number block, the location text
// of messages, and the call-stack traces: to the debug log and as values.
#include "interpreter/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/config.h"
#include "base/scope_guard.h"
#include "compiler/program.h"
#include "base/debug_log.h"
#include "base/errors.h"
#include "values/object.h"
#include "interpreter/value_printer.h"
#include "interpreter/apply.h"
#include "values/array.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "values/funptr.h"
#include "interpreter/interpret.h"
#include "values/mapping.h"
#include "values/outbuffer.h"
#include "interpreter/upcalls.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// ==== The line-number block ====

inline uint16_t read_u16(const unsigned char *p) {
    return uint16_t(p[0] | (p[1] << 8));
}

inline int32_t read_i32(const unsigned char *p) {
    uint32_t v =
        uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    return int32_t(v);
}

} // namespace

bool open_line_block(const uint16_t *file_info, line_block_t *b) {
    if (!file_info) return false;
    b->base = reinterpret_cast<const unsigned char *>(file_info);
    b->size = read_u16(b->base);
    if (b->size < 4) return false;
    uint32_t first_record = read_u16(b->base + 2); // in words
    if (first_record < 2 || (first_record - 2) % 2 != 0) return false;
    if (2 * first_record > b->size) return false;
    b->pairs = file_info + 2;
    b->num_pairs = (first_record - 2) / 2;
    b->records = b->base + 2 * first_record;
    b->num_records = uint32_t((b->size - 2 * first_record) / LINE_RECORD_SIZE);
    return true;
}

namespace {

// The absolute line of code offset `offset`, or false when the records do
// not reach it.
bool absolute_line_of(const line_block_t &b, uint32_t offset, int *abs_line) {
    for (uint32_t i = 0; i < b.num_records; i++) {
        const unsigned char *r = b.records + i * LINE_RECORD_SIZE;
        if (r[0] < offset) {
            offset -= r[0];
            continue;
        }
        *abs_line = read_i32(r + 1);
        return true;
    }
    return false;
}

char line_text[1024]; // get_line_number's result

// ==== Frames ====

// What ran in one frame: the registers saved by the frame above it, or the
// live registers for the current frame.
struct frame_view_t {
    int kind;
    control_stack_t *frame;
    program_t *prog;
    object_t *ob;
    const unsigned char *pc;
    svalue_t *fp;
    const char *name; // "<function>", "<catch>" or the function's name
    int num_arg, num_local;
};

bool stack_empty() {
    return !csp || csp < control_stack;
}

frame_view_t view_of(control_stack_t *f) {
    frame_view_t v{};
    v.frame = f;
    v.kind = f->framekind & FRAME_MASK;
    if (f == csp) {
        v.prog = current_prog;
        v.ob = current_object;
        v.pc = pc;
        v.fp = fp;
    } else {
        v.prog = f[1].prog;
        v.ob = f[1].ob;
        v.pc = f[1].pc;
        v.fp = f[1].fp;
    }
    switch (v.kind) {
    case FRAME_FUNCTION:
        v.name = "???";
        if (v.prog && f->fr.table_index >= 0 &&
            uint32_t(f->fr.table_index) < v.prog->num_functions_defined)
            get_trace_details(v.prog, f->fr.table_index, &v.name, &v.num_arg, &v.num_local);
        break;
    case FRAME_FUNP:
        v.name = "<function>";
        if (funptr_t *funp = f->fr.funp; funp && (funp->hdr.type & FP_MASK) == FP_FUNCTIONAL) {
            v.num_arg = funp->f.functional.num_arg;
            v.num_local = funp->f.functional.num_local;
        }
        break;
    case FRAME_FAKE:
        v.name = "<function>";
        break;
    case FRAME_CATCH:
        v.name = "<catch>";
        break;
    default:
        fatal("unknown type of frame\n");
    }
    return v;
}

// The slots from fp: at most n of them, never past the top of the stack.
int slots_from(svalue_t *from, int n) {
    if (!from || n <= 0 || from > sp) return 0;
    return int(std::min<int64_t>(n, sp - from + 1));
}

const char *name_or_none(const char *name) {
    return name ? name : "<none>";
}

// ==== The debug-log trace ====

int64_t trace_text_left; // characters of values the running trace may still write

// "what" and the values, separated by ",", cut to what the trace may still
// write; then "end".
void dump_values(const char *what, svalue_t *from, int n, const char *end) {
    outbuffer_t out;
    outbuf_zero(&out);
    scope_guard release([&out] {
        if (out.buffer) free_malloc_string(out.buffer);
    });
    int i = 0;
    for (; i < n && trace_text_left > out.real_size; i++) {
        if (i) outbuf_addchar(&out, ',');
        svalue_to_string(&from[i], &out, 0, 0, 0);
    }
    int64_t len = std::min<int64_t>(out.real_size, trace_text_left);
    trace_text_left -= len;
    // Values left out, or cut by the budget or by the builder's cap.
    bool cut = i < n || len < out.real_size || out.real_size >= OUTBUF_MAX;
    debug_message("%s%.*s%s%s", what, int(len), out.buffer ? out.buffer : "", cut ? "..." : "",
                  end);
}

// The values, when the configuration asks for them: they may hold what a
// user typed, passwords included.
void dump_frame_values(const frame_view_t &v) {
    if (v.kind != FRAME_FUNCTION && v.kind != FRAME_FUNP) return;
    int args = slots_from(v.fp, v.num_arg);
    if (trace_arguments) dump_values("arguments were (", v.fp, args, ")\n");
    if (trace_locals && v.num_local > 0) {
        int locals = slots_from(v.fp + args, v.num_local);
        dump_values("locals were: ", v.fp + args, args == v.num_arg ? locals : 0, "\n");
    }
}

const char *write_trace(int how) {
    if (how) last_instructions();
    debug_message("--- trace ---\n");
    print_budget_scope budget(TRACE_PRINT_BUDGET);
    trace_text_left = TRACE_TEXT_BUDGET;
    const char *heart_beat_object = nullptr;
    for (control_stack_t *f = control_stack; f <= csp; f++) {
        frame_view_t v = view_of(f);
        const char *pname = v.prog ? v.prog->name : "<none>";
        const char *oname = name_or_none(v.ob ? v.ob->name : nullptr);
        if (f < csp) {
            dump_trace_line(v.name, pname, oname, get_line_number(v.pc, v.prog));
        } else {
            const char *where = get_line_number(v.pc, v.prog);
            switch (v.kind) {
            case FRAME_FUNCTION:
                debug_message("'%15s' in '/%20s' ('/%20s') %s\n", v.name, pname, oname, where);
                break;
            case FRAME_CATCH:
                debug_message("'          CATCH' in '/%20s' ('/%20s') %s\n", pname, oname, where);
                break;
            default:
                debug_message("'     <function>' in '/%20s' ('/%20s') %s\n", pname, oname, where);
                break;
            }
        }
        dump_frame_values(v);
        if (v.kind == FRAME_FUNCTION && v.ob && strcmp(v.name, "heart_beat") == 0)
            heart_beat_object = v.ob->name;
    }
    debug_message("--- end trace ---\n");
    return heart_beat_object;
}

// ==== The trace as values ====

// A copy of a stack slot for the trace; anything that is not a script value
// (a clean-up slot, a released slot) becomes the undefined zero.
void copy_slot(svalue_t *to, const svalue_t *from) {
    int type = from->type & ~T_FREED;
    if (type != 0 && (type & (type - 1)) == 0 && (type & T_ANY))
        assign_svalue_no_free(to, from);
    else
        *to = const0u;
}

// Adds an array of copies of n slots under key; an empty one is the shared
// empty array.
void add_slot_copies(mapping_t *m, const char *key, svalue_t *from, int n) {
    if (n <= 0) {
        add_mapping_array(m, key, &the_null_array);
        return;
    }
    array_t *a = int_allocate_empty_array(n);
    for (int i = 0; i < n; i++)
        copy_slot(&a->item[i], &from[i]);
    add_mapping_array(m, key, a);
    free_array(a);
}

mapping_t *frame_mapping(const frame_view_t &v) {
    mapping_t *m = allocate_mapping(7);
    mapping_t *unfinished = m; // released if an error ends the filling
    scope_guard release([&unfinished] {
        if (unfinished) free_mapping(unfinished);
    });
    add_mapping_string(m, "function", v.kind == FRAME_CATCH ? "CATCH" : v.name);
    add_mapping_malloced_string(m, "program", add_slash(v.prog ? v.prog->name : "<none>"));
    add_mapping_object(m, "object", v.ob);
    const char *file = nullptr;
    int line = 0;
    get_explicit_line_number_info(v.pc, v.prog, &file, &line);
    add_mapping_malloced_string(m, "file", add_slash(file ? file : ""));
    add_mapping_pair(m, "line", line);
    // Values only as the configuration asks, as in the debug-log trace.
    if (v.kind == FRAME_FUNCTION || v.kind == FRAME_FUNP) {
        int args = slots_from(v.fp, v.num_arg);
        if (trace_arguments) add_slot_copies(m, "arguments", v.fp, args);
        if (trace_locals && v.num_local > 0 && args == v.num_arg)
            add_slot_copies(m, "locals", v.fp + args, slots_from(v.fp + args, v.num_local));
    }
    unfinished = nullptr;
    return m;
}

} // namespace

// ==== Line numbers ====

int translate_absolute_line_pairs(int abs_line, const uint16_t *pairs, uint32_t num_pairs,
                                  int *ret_file, int *ret_line) {
    int64_t rest = abs_line;
    uint32_t i = 0;
    while (i < num_pairs && pairs[2 * i] < rest) {
        rest -= pairs[2 * i];
        i++;
    }
    if (i >= num_pairs) return 1;
    int file = pairs[2 * i + 1];
    for (uint32_t k = 0; k < i; k++)
        if (pairs[2 * k + 1] == file) rest += pairs[2 * k];
    *ret_file = file;
    *ret_line = int(rest);
    return 0;
}

int translate_absolute_line(int abs_line, const uint16_t *file_info, int *ret_file, int *ret_line) {
    line_block_t b;
    if (!open_line_block(file_info, &b)) return 1;
    return translate_absolute_line_pairs(abs_line, b.pairs, b.num_pairs, ret_file, ret_line);
}

int find_line(const unsigned char *p, const program_t *progp, const char **ret_file,
              int *ret_line) {
    *ret_file = nullptr;
    *ret_line = 0;
    if (!progp) return FIND_LINE_NO_PROGRAM;
    if (progp == &fake_prog) return FIND_LINE_FAKE_PROGRAM;
    if (progp->program_size == 0) return FIND_LINE_COMPILED;
    if (p < progp->program || p > progp->program + progp->program_size)
        fatal("Illegal offset %d in object /%s\n", int(p - progp->program), progp->name);
    auto offset = uint32_t(p - progp->program);
    if (!progp->file_info) load_line_numbers(const_cast<program_t *>(progp));
    line_block_t b;
    int abs_line = 0, file = 0, line = 0;
    if (!open_line_block(progp->file_info, &b) || !absolute_line_of(b, offset, &abs_line))
        return FIND_LINE_NO_NUMBERS;
    if (b.num_pairs == 0) {
        // No file stretches at all: the program itself is the file.
        *ret_line = abs_line;
        return FIND_LINE_FOUND;
    }
    if (translate_absolute_line_pairs(abs_line, b.pairs, b.num_pairs, &file, &line) != 0)
        return FIND_LINE_NO_NUMBERS;
    if (file < 1 || uint32_t(file) > progp->num_strings || !progp->strings[file - 1])
        return FIND_LINE_NO_NUMBERS;
    *ret_file = progp->strings[file - 1];
    *ret_line = line;
    return FIND_LINE_FOUND;
}

const char *get_line_number(const unsigned char *p, const program_t *progp) {
    const char *file = nullptr;
    int line = 0;
    switch (find_line(p, progp, &file, &line)) {
    case FIND_LINE_NO_PROGRAM:
        return "(no program)";
    case FIND_LINE_FAKE_PROGRAM:
        return "";
    case FIND_LINE_COMPILED:
        return "(compiled program)";
    case FIND_LINE_NO_NUMBERS:
        return "(no line numbers)";
    default:
        break;
    }
    snprintf(line_text, sizeof line_text, "/%s:%d", file ? file : progp->name, line);
    return line_text;
}

void get_explicit_line_number_info(const unsigned char *p, const program_t *prog,
                                   const char **ret_file, int *ret_line) {
    find_line(p, prog, ret_file, ret_line);
    if (!*ret_file && prog) *ret_file = prog->name;
}

void get_line_number_info(const char **ret_file, int *ret_line) {
    get_explicit_line_number_info(pc, current_prog, ret_file, ret_line);
}

// ==== Traces ====

void dump_trace_line(const char *fname, const char *pname, const char *obname, const char *where) {
    char line[256];
    char *end = line + sizeof line;
    char *x = strput(line, end, "Object: ");
    if (obname[0] != '<') x = strput(x, end, "/");
    x = strput(x, end, obname);
    x = strput(x, end, ", Program: ");
    if (pname[0] != '<') x = strput(x, end, "/");
    x = strput(x, end, pname);
    x = strput(x, end, "\n   in ");
    x = strput(x, end, fname);
    x = strput(x, end, "() at ");
    x = strput(x, end, where);
    strput(x, end, "\n");
    debug_message("%s", line);
}

const char *dump_trace(int how) {
    if (!current_prog || stack_empty()) return nullptr;
    // The recent instructions are asked for exactly when a runaway or a
    // fatal error is reported (the runaway flags are cleared by then): that
    // trace runs no script code, so nothing in it can raise an error. Every
    // other trace is abandoned on an error.
    if (how || max_eval_error || too_deep_error) {
        print_without_applies quiet;
        return write_trace(how);
    }
    const char *result = nullptr;
    int ran = run_in_own_context([&] {
        // An error in the master's object_name comes here and ends the trace.
        print_applies_unprotected unprotected;
        result = write_trace(how);
    });
    if (ran < 0) return write_trace(how);
    return ran > 0 ? result : nullptr;
}

array_t *get_svalue_trace() {
    if (!current_prog || stack_empty()) return &the_null_array;
    int n = int(csp - control_stack + 1);
    array_t *trace = int_allocate_empty_array(n);
    int filled = 0;
    array_t *unfinished = trace; // released if an error ends the filling
    scope_guard release([&unfinished, &filled] {
        if (!unfinished) return;
        for (int i = filled; i < int(unfinished->size); i++)
            unfinished->item[i] = const0;
        free_array(unfinished);
    });
    for (control_stack_t *f = control_stack; f <= csp; f++, filled++) {
        mapping_t *m = frame_mapping(view_of(f));
        trace->item[filled] = svalue_t{T_MAPPING, 0, 0, {.map = m}};
    }
    unfinished = nullptr;
    return trace;
}

int strpref(const char *p, const char *s) {
    while (*p)
        if (*p++ != *s++) return 0;
    return 1;
}
