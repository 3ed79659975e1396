// The disassembler: each instruction with its operands decoded, function
// headers, the inline bodies of function constructors and the switch bodies
// with their case tables. Lengths are checked against the range before any
// operand is read, so damaged code gives odd lines, never a read beyond it.
#include "compiler/disassemble.h"

#include <algorithm>
#include <cstdarg>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/efun_table.h"
#include "compiler/program.h"
#include "interpreter/apply.h"
#include "interpreter/bytecode.h"
#include "interpreter/upcalls.h"

namespace {

// Counts characters of the source string, not of the output. disassem_string() may turn each into
// two, which is why its buffer is 2 * 29 + 1 = 59 bytes.
constexpr int DISASSEM_STRING_CHARS = 29;

// The kind words of multi-push items, by their top two bits.
const char *const pushes[4] = {"string", "number", "global", "local"};

void appendf(std::string *s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into a stack buffer first and goes to the heap only for long text. The first vsnprintf
// reports the full length even when it cuts the text, so a second pass can use a buffer of exactly
// the right size.
void appendf(std::string *s, const char *fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // A negative result is a formatting error; the string then stays as it was.
    if (n < 0) return;
    // n leaves out the terminator, so 255 characters still fit in buf, while 256 need the second
    // pass.
    if (size_t(n) < sizeof buf) {
        s->append(buf, size_t(n));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    // The first vsnprintf used up ap, so the arguments must be started again before they can be
    // read a second time.
    va_start(ap, fmt);
    vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    // Appends n characters only, which keeps the terminator that vsnprintf wrote out of the
    // string.
    s->append(big.data(), size_t(n));
}

// The instruction's name. The instruction table leaves the multi-push, the
// efun prefixes and F_SHORT_INT unnamed (they would print as "efun<opcode>",
// which reads like an efun's number); their lines name them plainly.
const char *instruction_name(int op) {
    switch (op) {
    case F_PUSH:
        return "push";
    case F_EFUN0:
        return "efun0";
    case F_EFUN1:
        return "efun1";
    case F_EFUN2:
        return "efun2";
    case F_EFUN3:
        return "efun3";
    case F_EFUNV:
        return "efunv";
    case F_SHORT_INT:
        return "short_int";
    default:
        return query_instr_name(op);
    }
}

// Bytes of an inline-kind constructor's operands by its kind byte (opcode
// and kind included), or 0 for an unknown kind.
uint32_t constructor_length(int kind) {
    // The lengths must agree with the bytes read_function_constructor() reads, because
    // instruction() checks only this many against the room left. The 0 for an unknown kind can't
    // be mistaken for a length, since opcode and kind alone take two bytes.
    switch (kind) {
    case FP_LOCAL:
    case FP_EFUN:
    case FP_SIMUL:
        return 4;
    case FP_FUNCTIONAL:
    case FP_FUNCTIONAL | FP_NOT_BINDABLE:
        return 5;
    case FP_ANONYMOUS:
    case FP_ANONYMOUS | FP_NOT_BINDABLE:
        return 6;
    default:
        return 0;
    }
}

// A switch whose body is being disassembled; its table comes when the body
// reaches it.
struct open_switch_t {
    uint32_t opcode; // offset of F_SWITCH
    uint32_t p;      // offset of the type byte, the base of the table's offsets
    uint32_t table;  // absolute start and end of the table
    uint32_t end;
    switch_operands_t s;
};

// Walks the code once from front to back. run() owns the position, instruction() writes one line
// and returns the next offset, and open_ holds the switches whose tables are still ahead. The
// innermost of these sets how far an instruction may reach, so a table is never decoded as code.
// All pointers are borrowed and must outlive the object.
class disassembler_t {
  public:
    disassembler_t(FILE *f, const unsigned char *code, uint32_t end, program_t *prog)
        : f_(f), code_(code), end_(end), prog_(prog) {}

    // Headers are collected only for a dump from offset 0; with any other start heads_ stays empty
    // and no header is printed.
    void run(uint32_t start) {
        if (start == 0) collect_functions();
        size_t next_head = 0;
        uint32_t pc = start;
        for (;;) {
            // Tested before the end of the range, so that an empty table lying exactly at end_
            // still gets its heading. The continue matters for nested switches: the end of an
            // inner table may be the start of the outer one, which must be noticed before anything
            // is decoded there.
            if (!open_.empty() && pc >= open_.back().table) {
                write_table(open_.back());
                pc = open_.back().end;
                // Popped last, because the two lines above still use the entry.
                open_.pop_back();
                continue;
            }
            if (pc >= end_) break;
            // The test is <= and not ==, so a function whose address falls inside a decoded
            // instruction or a table still gets its header, just before the next instruction. The
            // loop lets several functions at the same address each have one.
            while (next_head < heads_.size() && heads_[next_head].first <= pc)
                fprintf(f_, "\n;; Function %s\n", heads_[next_head++].second);
            pc = instruction(pc, limit());
        }
    }

  private:
    // Where the instruction being read must end: the table of the innermost
    // open switch, else the end of the range.
    uint32_t limit() const { return open_.empty() ? end_ : open_.back().table; }

    // Own functions with code, by address (aliases, prototypes and
    // undefined functions have none).
    void collect_functions() {
        for (uint32_t j = 0; j < prog_->num_functions_defined; j++) {
            // Flags are indexed by runtime index, where own functions start at last_inherited, but
            // function_table by own index. With last_inherited 10, own function 2 has its flags at
            // 12 and its entry at 2.
            int flags = prog_->function_flags[prog_->last_inherited + j];
            if (flags & (FUNC_ALIAS | FUNC_UNDEFINED | FUNC_PROTOTYPE)) continue;
            const function_t &fn = prog_->function_table[j];
            if (fn.address < 0 || uint32_t(fn.address) >= end_) continue;
            heads_.emplace_back(uint32_t(fn.address), fn.name);
        }
        // Sorted because run() moves through the list with a single index as pc grows. Being
        // stable, the sort keeps functions with equal addresses in table order.
        std::stable_sort(heads_.begin(), heads_.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
    }

    // Writes the line of the instruction at pc, which must lie before limit;
    // returns the offset after it.
    uint32_t instruction(uint32_t pc, uint32_t limit) {
        std::string line;
        appendf(&line, "%04x: ", pc);
        int op = code_[pc];
        // Zero is no instruction. Moving on by one byte lets decoding pick up again at the next
        // one.
        if (op == 0) {
            line += "*** zero opcode ***";
            return emit(line, pc + 1);
        }
        // Handled before the length switch, since these opcodes lie above the internal
        // instructions and take exactly one byte here.
        if (op > LAST_INSTRUCTION) {
            // One-byte efuns have no operands; a prefixed efun's number
            // alone is not an instruction.
            if (op <= EFUN_ONE_BYTE_MAX)
                appendf(&line, "%s ", query_instr_name(op));
            else
                appendf(&line, "*** undefined instruction %d ***", op);
            return emit(line, pc + 1);
        }
        // At least 1, because pc lies before limit. It counts the opcode itself, as len does.
        uint32_t room = limit - pc;
        uint32_t len;
        switch (op) {
        case F_PUSH:
            // Opcode, count byte and one byte per item: a count of 3 gives 5. If the count byte is
            // itself out of range, len 2 exceeds the room of 1 and the line is shown as truncated.
            len = room >= 2 ? 2 + uint32_t(code_[pc + 1]) : 2;
            break;
        case F_FOREACH:
            // A mapping loop names two variables and an array loop one, so the flags byte decides
            // between 4 and 3 bytes. It is read only if it is in range; otherwise 3 exceeds the
            // room of 1.
            len = room >= 2 && (code_[pc + 1] & FOREACH_MAPPING) ? 4 : 3;
            break;
        case F_FUNCTION_CONSTRUCTOR:
            if (room < 2) {
                len = 2;
                break;
            }
            len = constructor_length(code_[pc + 1]);
            // Without a known kind the operand length can't be told, so decoding resumes right
            // after the kind byte. That is still within limit, as room is at least 2 here.
            if (!len) {
                appendf(&line, "%s <unknown kind %d>", instruction_name(op), code_[pc + 1]);
                return emit(line, pc + 2);
            }
            break;
        default:
            len = uint32_t(instruction_length(code_ + pc));
            break;
        }
        // This check is what allows operands() and switch_header() to read without testing bounds
        // again. Returning limit gives up the rest of the stretch: inside a switch body run() goes
        // on with that switch's table, otherwise the dump ends.
        if (len > room) {
            appendf(&line, "%s *** truncated ***", instruction_name(op));
            return emit(line, limit);
        }
        // Must come after the length check, because the header reads all the switch operands. The
        // line holds only the offset so far; switch_header() adds the name itself.
        if (op == F_SWITCH) return switch_header(line, pc);
        appendf(&line, "%s ", instruction_name(op));
        operands(&line, op, pc);
        return emit(line, pc + len);
    }

    // Passes the finished line as an argument and not as the format, since names and strings from
    // the program may contain percent signs.
    uint32_t emit(const std::string &line, uint32_t next) {
        fprintf(f_, "%s\n", line.c_str());
        return next;
    }

    // The operand text of instruction op at pc, whose bytes all lie in range.
    void operands(std::string *t, int op, uint32_t pc) {
        const unsigned char *p = code_ + pc + 1;
        uint32_t field = pc + 1; // offset of the first operand
        switch (op) {
        case F_PUSH:
            // The shift brings the kind bits down to 0..3, the index into pushes: a kind of 0x40
            // gives 1, "number".
            for (int i = 0; i < p[0]; i++)
                appendf(t, "%s%s %i", i ? ", " : "", pushes[push_item_kind(p[1 + i]) >> 6],
                        push_item_operand(p[1 + i]));
            return;
        case F_EFUN0:
        case F_EFUN1:
        case F_EFUN2:
        case F_EFUN3: {
            // The operand byte is counted from EFUN_PREFIX_BASE and may go past the last efun, so
            // instrs is indexed only after the EFUN_MAX test below; query_instr_name() copes with
            // any number.
            int efun = EFUN_PREFIX_BASE + p[0];
            *t += query_instr_name(efun);
            // The argument count is shown only for efuns that accept more than one count. It comes
            // from the opcode, so F_EFUN0 to F_EFUN3 must stay numbered in sequence.
            if (efun <= EFUN_MAX && instrs[efun].min_arg != instrs[efun].max_arg)
                appendf(t, " %d", op - F_EFUN0);
            return;
        }
        case F_EFUNV:
            // The argument count comes first in the code and the efun second, the reverse of the
            // printed order.
            appendf(t, "%s %d", query_instr_name(EFUN_PREFIX_BASE + p[1]), p[0]);
            return;
        case F_SHORT_INT:
            appendf(t, "%d", read_i16(p));
            return;
        case F_NUMBER:
            appendf(t, "%d", read_i32(p));
            return;
        case F_REAL:
            appendf(t, "%f", double(read_f32(p)));
            return;
        case F_BYTE:
        case F_SSCANF:
        case F_PARSE_COMMAND:
            appendf(t, "%d", p[0]);
            return;
        case F_NBYTE:
            // The byte holds the magnitude and the opcode the sign: a stored 5 is printed as -5.
            appendf(t, "-%d", p[0]);
            return;
        case F_STRING:
            program_string(t, read_u16(p));
            return;
        case F_SHORT_STRING:
            program_string(t, p[0]);
            return;
        case F_AGGREGATE:
        case F_AGGREGATE_ASSOC:
        case F_CATCH:
            appendf(t, op == F_CATCH ? "%04x" : "%d", read_u16(p));
            return;
        case F_BRANCH_WHEN_ZERO:
        case F_BRANCH_WHEN_NON_ZERO:
        case F_BRANCH:
        case F_BRANCH_NE:
        case F_BRANCH_GE:
        case F_BRANCH_LE:
        case F_BRANCH_EQ:
        case F_LOR:
        case F_LAND:
            // Forward branches count from the offset of their own operand, not from the opcode or
            // the next instruction. At 0010 with distance 5 the operand is at 0011, so the target
            // shown is 0016.
            appendf(t, "%04x (%04x)", read_u16(p), field + read_u16(p));
            return;
        case F_BBRANCH_WHEN_ZERO:
        case F_BBRANCH_WHEN_NON_ZERO:
        case F_BBRANCH:
        case F_BBRANCH_LT:
        case F_NEXT_FOREACH:
            // Backward branches use the same base but subtract: at 0020 with distance 0011 the
            // target is 0021 - 0011 = 0010. The target is only printed, so a distance larger than
            // the offset wraps to a large number and nothing is read there.
            appendf(t, "%04x (%04x)", read_u16(p), field - read_u16(p));
            return;
        case F_FOREACH:
            foreach_operands(t, p);
            return;
        case F_LOOP_COND_LOCAL:
            // The base is the offset of the distance itself, here behind two local numbers, hence
            // field + 2. The next two cases follow the same rule: 5 bytes on after a local and a
            // 32-bit number, 1 byte on after a single local.
            appendf(t, "LV%d < LV%d bbranch_when_non_zero %04x (%04x)", p[0], p[1], read_u16(p + 2),
                    field + 2 - read_u16(p + 2));
            return;
        case F_LOOP_COND_NUMBER:
            appendf(t, "LV%d < %d bbranch_when_non_zero %04x (%04x)", p[0], read_i32(p + 1),
                    read_u16(p + 5), field + 5 - read_u16(p + 5));
            return;
        case F_WHILE_DEC:
            appendf(t, "LV%d--, branch %04x (%04x)", p[0], read_u16(p + 1),
                    field + 1 - read_u16(p + 1));
            return;
        case F_LOOP_INCR:
        case F_TRANSFER_LOCAL:
        case F_LOCAL:
        case F_LOCAL_LVALUE:
        case F_REF:
        case F_REF_LVALUE:
        case F_VOID_ASSIGN_LOCAL:
            appendf(t, "LV%d", p[0]);
            return;
        case F_MAKE_REF:
        case F_KILL_REFS:
        case F_MEMBER:
        case F_MEMBER_LVALUE:
            appendf(t, "%d", p[0]);
            return;
        case F_CALL: {
            uint16_t index = read_u16(p);
            // A runtime index covers inherited functions as well as own ones, so the bound is
            // num_runtime_functions() and not num_functions_defined.
            if (index < num_runtime_functions(prog_))
                appendf(t, "%-12s %5d", function_name(prog_, index), index);
            else
                appendf(t, "<out of range %d>", index);
            return;
        }
        case F_CALL_INHERITED:
            inherited_call(t, p[0], read_u16(p + 1));
            return;
        case F_GLOBAL:
        case F_GLOBAL_LVALUE:
            if (p[0] < prog_->num_variables_total)
                *t += variable_name(prog_, p[0]);
            else
                appendf(t, "<out of range %d>", p[0]);
            return;
        case F_FUNCTION_CONSTRUCTOR:
            constructor(t, pc);
            return;
        case F_SIMUL_EFUN: {
            const char *name = simul_name(read_u16(p));
            if (name)
                appendf(t, "\"%s\" %d", name, p[2]);
            else
                appendf(t, "<invalid %d> %d\n", read_u16(p), p[2]);
            return;
        }
        case F_NEW_CLASS:
        case F_NEW_EMPTY_CLASS:
            // Two lookups, each with its own bound: the class number must be valid before its name
            // is read, and that name is in turn an index into the program's strings.
            if (p[0] < prog_->num_classes && prog_->classes[p[0]].name < prog_->num_strings)
                *t += prog_->strings[prog_->classes[p[0]].name];
            else
                appendf(t, "<out of range %d>", p[0]);
            return;
        case F_EXPAND_VARARGS:
            if (p[0] == 0)
                *t += "top of stack";
            else
                appendf(t, "%d from top of stack", p[0]);
            return;
        default:
            generic_operands(t, op, p);
            return;
        }
    }

    // Any instruction without a text of its own: its fields by its layout.
    static void generic_operands(std::string *t, int op, const unsigned char *p) {
        const char *sep = "";
        // sep is empty for the first field and a space after it, so the layout "bw" prints as two
        // numbers with one space between them. Each letter must move p by the width of its field
        // or the later ones are read from the wrong place.
        for (const char *c = operand_layout[op]; *c; c++, sep = " ") {
            switch (*c) {
            case 'b':
                appendf(t, "%s%d", sep, *p);
                p += 1;
                break;
            case 'w':
                appendf(t, "%s%d", sep, read_u16(p));
                p += 2;
                break;
            case 's':
                appendf(t, "%s%d", sep, read_i16(p));
                p += 2;
                break;
            case 'i':
                appendf(t, "%s%d", sep, read_i32(p));
                p += 4;
                break;
            case 'f':
                appendf(t, "%s%f", sep, double(read_f32(p)));
                p += 4;
                break;
            // The width of an unknown letter isn't known, so the fields after it can't be located
            // and are left out.
            default:
                return;
            }
        }
    }

    void program_string(std::string *t, uint32_t index) {
        if (index < prog_->num_strings)
            appendf(t, "\"%s\"", disassem_string(prog_->strings[index]));
        else
            appendf(t, "<out of range %d>", index);
    }

    // The loop variables as the interpreter reads the flags.
    static void foreach_operands(std::string *t, const unsigned char *p) {
        // FOREACH_RIGHT_GLOBAL wins over FOREACH_REF when both are set. With a mapping the first
        // number is the left variable and the second the value; with an array the value's number
        // comes first, and p[2] is not read because the instruction is only 3 bytes long.
        int flags = p[0];
        const char *value_kind = (flags & FOREACH_RIGHT_GLOBAL) ? "global"
                                 : (flags & FOREACH_REF)        ? "ref"
                                                                : "local";
        if (flags & FOREACH_MAPPING)
            appendf(t, "(mapping) %s %i, %s %i", (flags & FOREACH_LEFT_GLOBAL) ? "global" : "local",
                    p[1], value_kind, p[2]);
        else
            appendf(t, "(array) %s %i", value_kind, p[1]);
    }

    void inherited_call(std::string *t, uint32_t inherit, uint32_t index) {
        // The inherit number must be checked before inherit[] is read. The message then names this
        // program, while a bad function index below names the inherited one, so the two cases can
        // be told apart.
        if (inherit >= prog_->num_inherited) {
            appendf(t, "<out of range in %30s - %d>", prog_->name, int(inherit));
            return;
        }
        program_t *ip = prog_->inherit[inherit].prog;
        if (index < num_runtime_functions(ip))
            appendf(t, "%30s::%-12s %5d", ip->name, function_name(ip, int(index)), int(index));
        else
            appendf(t, "<out of range in %30s - %d>", ip->name, int(index));
    }

    static const char *simul_name(uint32_t index) {
        // The order matters: the table may be absent, the index beyond it, or the entry without a
        // function, and each test protects the next. Callers print null as invalid.
        if (!simuls || index >= uint32_t(num_simul_efun) || !simuls[index].func) return nullptr;
        return simuls[index].func->name;
    }

    // A function constructor; an inline body follows as ordinary lines.
    void constructor(std::string *t, uint32_t pc) {
        function_constructor_t fc;
        // instruction() has already checked that all the bytes for this kind are in range.
        read_function_constructor(code_ + pc + 1, &fc); // the kind is known
        switch (fc.kind) {
        case FP_LOCAL:
            if (fc.index < num_runtime_functions(prog_))
                appendf(t, "<local_fun> %s", function_name(prog_, fc.index));
            else
                appendf(t, "<local_fun> <out of range %d>", fc.index);
            return;
        case FP_EFUN:
            // Reads the table directly and not through query_instr_name(), so a slot without a
            // name is reported as out of range instead of as an invented efun name.
            if (fc.index < INSTR_TABLE_SIZE && instrs[fc.index].name)
                appendf(t, "<efun> %s", instrs[fc.index].name);
            else
                appendf(t, "<efun> <out of range %d>", fc.index);
            return;
        case FP_SIMUL: {
            const char *name = simul_name(fc.index);
            if (name)
                appendf(t, "<simul_efun> \"%s\"", name);
            else
                appendf(t, "<simul_efun> <invalid %d>", fc.index);
            return;
        }
        case FP_FUNCTIONAL:
        case FP_FUNCTIONAL | FP_NOT_BINDABLE:
            // The line break is part of the operand text, so "Code:" gets a line of its own. No
            // end is recorded for the body: its instructions follow directly and run() decodes
            // them like any others.
            appendf(t, "<functional, %d args>\nCode:", fc.num_arg);
            return;
        default: // anonymous
            appendf(t, "<anonymous function, %d args, %d locals, ends at %04x>\nCode:", fc.num_arg,
                    fc.num_local, pc + 5 + fc.code_length);
            return;
        }
    }

    // The switch's own lines; its body follows, then its table (run()).
    uint32_t switch_header(const std::string &line, uint32_t pc) {
        // The table, end and default offsets all count from the type byte, not from the opcode.
        // For a switch at 0100, p is 0101 and a table offset of 0020 is shown as 0121.
        uint32_t p = pc + 1;
        switch_operands_t s = read_switch_operands(code_ + p);
        fprintf(f_, "%sswitch\n", line.c_str());
        fprintf(f_, "      type: %02x table: %04x-%04x deflt: %04x\n", s.type, p + s.table,
                p + s.end, p + s.deflt);
        uint32_t after = pc + 1 + SWITCH_OPERANDS_SIZE;
        open_switch_t o{pc, p, p + s.table, p + s.end, s};
        // The table must start behind the operands, not end before it starts, and end within the
        // enclosing limit, so that open tables nest and can be closed innermost first. limit()
        // still means the surrounding stretch, as this switch isn't pushed yet. If a test fails
        // the switch is not opened, and its body and table bytes are decoded as ordinary
        // instructions.
        if (o.table < after || o.end < o.table || o.end > limit() || !table_shape_ok(s)) {
            fprintf(f_, "      switch table (for %04x) is malformed\n", pc);
            return after;
        }
        // From here on limit() is the start of this table, so no instruction of the body can run
        // into it.
        open_.push_back(o);
        return after;
    }

    static bool table_shape_ok(const switch_operands_t &s) {
        // Cannot go below zero, because the caller has already rejected an end before the table
        // and stops at the first failed test.
        uint32_t bytes = uint32_t(s.end) - s.table;
        int kind = switch_kind(s.type);
        if (switch_has_string_keys(s.type))
            return kind <= 13 && bytes % SWITCH_STRING_ROW_SIZE == 0;
        // A direct table is a row of 2-byte offsets followed by a 4-byte number: 10 bytes make 3
        // entries. The minimum of 4 also keeps the subtraction in write_table() from wrapping.
        if (kind == SWITCH_DIRECT) return bytes >= 4 && (bytes - 4) % 2 == 0;
        return kind <= 13 && bytes % SWITCH_INT_ROW_SIZE == 0;
    }

    // Chooses between the three layouts by the same tests as table_shape_ok(). The two must be
    // changed together, since the row loops here rely on the sizes checked there.
    void write_table(const open_switch_t &o) {
        fprintf(f_, "      switch table (for %04x)\n", o.opcode);
        const unsigned char *t = code_ + o.table;
        uint32_t bytes = o.end - o.table;
        if (!switch_has_string_keys(o.s.type) && switch_kind(o.s.type) == SWITCH_DIRECT) {
            uint32_t n = (bytes - 4) / 2;
            for (uint32_t i = 0; i < n; i++) {
                uint16_t off = read_u16(t + 2 * i);
                // The left column is the entry's position, counted from 0. An offset of 0 stands
                // for the default: with p 0101 and default 0030, such an entry shows 0131.
                fprintf(f_, "\t%2d: %04x\n", int(i), o.p + (off ? off : o.s.deflt));
            }
            fprintf(f_, "\tminval = %d\n", read_i32(t + bytes - 4));
            return;
        }
        if (switch_has_string_keys(o.s.type)) {
            for (uint32_t i = 0; i < bytes / SWITCH_STRING_ROW_SIZE; i++) {
                const unsigned char *row = t + i * SWITCH_STRING_ROW_SIZE;
                uint64_t key = read_u64(row);
                uint16_t off = read_u16(row + 8);
                // A zero key is printed as the number 0, without quotes, and is not looked up
                // among the strings.
                if (key == 0)
                    fprintf(f_, "\t%-4d\t%04x\n", 0, o.p + off);
                else if (const char *s = string_at(key))
                    fprintf(f_, "\t\"%s\"\t%04x\n", disassem_string(s), o.p + off);
                else
                    fprintf(f_, "\t<unknown string>\t%04x\n", o.p + off);
            }
            return;
        }
        for (uint32_t i = 0; i < bytes / SWITCH_INT_ROW_SIZE; i++) {
            const unsigned char *row = t + i * SWITCH_INT_ROW_SIZE;
            int32_t key = read_i32(row);
            uint16_t off = read_u16(row + 4);
            // In such a row the offset field holds a marker and not a distance, so it must not be
            // added to p; only the key is meaningful.
            if (off == SWITCH_RANGE_START)
                fprintf(f_, "\t%-4d\t<range start>\n", key);
            else
                fprintf(f_, "\t%-4d\t%04x\n", key, o.p + off);
        }
    }

    // The program string whose address a string table's key holds; the key
    // itself is never followed, since damaged code may hold any number.
    const char *string_at(uint64_t key) {
        // Built on the first nonzero string key, so programs without string switches don't pay for
        // it. Later lookups reuse the map, which relies on the program's strings staying in place
        // while the dump runs.
        if (!strings_by_address_built_) {
            for (uint32_t i = 0; i < prog_->num_strings; i++)
                strings_by_address_.emplace(uint64_t(uintptr_t(prog_->strings[i])),
                                            prog_->strings[i]);
            strings_by_address_built_ = true;
        }
        // An address that belongs to none of the program's strings gives null, which the table
        // shows as an unknown string.
        auto it = strings_by_address_.find(key);
        return it == strings_by_address_.end() ? nullptr : it->second;
    }

    FILE *f_;
    // Indexed by absolute offsets, so it points to offset 0 even when the dump starts later.
    const unsigned char *code_;
    uint32_t end_;
    program_t *prog_;
    // Address and name of each own function, in ascending order of address; the names still belong
    // to the program.
    std::vector<std::pair<uint32_t, const char *>> heads_;
    // The innermost switch is last, and each entry's table ends no later than the start of the
    // table of the entry before it.
    std::vector<open_switch_t> open_;
    std::unordered_map<uint64_t, const char *> strings_by_address_;
    bool strings_by_address_built_ = false;
};

} // namespace

const char *disassem_string(const char *s) {
    // Shared by all calls, so one printf must not use two results, and a caller that keeps the
    // text has to copy it.
    static char buf[2 * DISASSEM_STRING_CHARS + 1];
    if (!s) return "0";
    char *o = buf;
    // The limit applies to characters read: 29 newlines fill 58 bytes and leave room for the
    // terminator. A longer string is cut without any mark.
    for (int i = 0; i < DISASSEM_STRING_CHARS && s[i]; i++) {
        // A raw newline would break the rule of one line per instruction or table row.
        if (s[i] == '\n') {
            *o++ = '\\';
            *o++ = 'n';
        } else {
            *o++ = s[i];
        }
    }
    *o = '\0';
    return buf;
}

void disassemble(FILE *f, const unsigned char *code, uint32_t start, uint32_t end,
                 program_t *prog) {
    // A new object for each call, so open switches, headers and the string map never carry over
    // from one dump to the next.
    disassembler_t(f, code, end, prog).run(start);
}
