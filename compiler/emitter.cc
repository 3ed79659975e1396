// The bytecode emitter. Every operand that does not fit its field is a
// compile error, never a silent truncation; sequences and operator chains
// are emitted with explicit stacks so that long ones cannot exhaust the C
// stack, and what still nests too deep is refused.
#include "compiler/emitter.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "compiler/compile_state.h"
#include "compiler/efun_table.h"
#include "compiler/optimizer.h"
#include "base/errors.h"
#include "base/xalloc.h"
#include "interpreter/bytecode.h"
#include "values/funptr.h"

// Walks a parse tree and appends its bytecode to AREA_CODE. emit handles plain operators with a
// frame stack of its own and passes other nodes to emit_complex, whose helpers call emit again for
// their subtrees. The ins_ writers append at prog_code; upd_byte and upd_short fill in what was
// unknown when a field was written, mainly branch distances. Consecutive small pushes collect in
// an open run that must be closed before another opcode or a branch target, which code_op and
// current_offset do. i_initialize_parser has to run before generation, and
// i_generate_final_program ends it by fixing the code size and the last line records.
int current_num_values = 0;
parse_node_t *branch_list[3];
// 0 means that no run is open, 1 that a single plain push instruction stands at push_start, and a
// higher value is the number of items in an F_PUSH run so far.
int push_state = 0;
// An offset rather than a pointer, since the code block may move. It marks the plain push in state
// 1 and the count byte of F_PUSH from state 2 on.
uint32_t push_start = 0;
// The line charged for the bytes from last_size_generated onward; switch_to_line writes the record
// when the line changes.
int32_t line_being_generated = 0;
uint32_t last_size_generated = 0;
// The write cursor, null until the first reservation when there is no block to reuse.
// prog_code_max is one past the end of the block.
unsigned char *prog_code = nullptr;
unsigned char *prog_code_max = nullptr;

namespace {

// Used as a stack: nested constructs patch their own entries before the enclosing construct
// patches its own, so whoever pushes an entry must also pop it.
std::vector<uint32_t> forward_branches; // operand offsets of unpatched forward branches
tree_depth_t emit_depth;
// Keeps one deep expression from producing a message for every refused subtree;
// i_initialize_parser resets it.
bool too_deep_reported = false;

// ==== Code area ====

unsigned char *code_base() {
    return reinterpret_cast<unsigned char *>(mem_block[AREA_CODE].block);
}

// Makes room for n more bytes by doubling the block: with 4095 of 4096 bytes used, a request for 2
// grows it to 8192. The block may move, so both cursors are rebuilt from the used size, and a raw
// pointer into the code must not be kept across a write.
void reserve_code(size_t n) {
    if (prog_code && static_cast<size_t>(prog_code_max - prog_code) >= n) return;
    mem_block_t &mb = mem_block[AREA_CODE];
    size_t used = prog_code ? static_cast<size_t>(prog_code - code_base()) : 0;
    size_t size = mb.max_size ? mb.max_size : 4096;
    while (size - used < n)
        size *= 2;
    mb.block = static_cast<char *>(xrealloc(mb.block, size));
    mb.max_size = static_cast<uint32_t>(size);
    prog_code = code_base() + used;
    prog_code_max = code_base() + size;
}

void gen_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, cutting off longer text, and reports through yyerror. The operand
// checks then carry on with a truncated value, so the instruction keeps its normal length and the
// compile error is what marks the result unusable.
void gen_error(const char *fmt, ...) {
    char buf[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    yyerror(buf);
}

// An opcode: any other emission closes the open push run first.
void code_op(int op) {
    // Without this, a later push would still be added to the run, and its item byte would land
    // behind this opcode instead of beside the other items.
    end_pushes();
    ins_byte(static_cast<unsigned char>(op));
}

// The current offset as a branch target or patch point.
uint32_t current_offset() {
    // A run left open across a target would merge pushes from before and after it into one
    // instruction, and a jump would then land in the middle of that instruction.
    end_pushes();
    return code_size();
}

// ==== Operand checks ====

uint8_t slot_byte(int slot) {
    if (slot < 0 || slot > 255)
        gen_error("Local variable slot %d out of range (at most 255), near line %i", slot,
                  line_being_generated);
    return static_cast<uint8_t>(slot);
}

// Also used for its check alone, by emit_lvalue_efun, which ignores the result.
uint8_t count_byte(int count) {
    if (count < 0 || count > 255)
        gen_error("Too many arguments (%d, at most 255), near line %i", count,
                  line_being_generated);
    return static_cast<uint8_t>(count);
}

uint8_t operand_byte(int value, int op) {
    if (value < 0 || value > 255)
        gen_error("Operand %d of '%s' out of range, near line %i", value, query_instr_name(op),
                  line_being_generated);
    return static_cast<uint8_t>(value);
}

uint16_t function_index(int index) {
    if (index < 0 || index > 0xffff)
        gen_error("Function index %d out of range (at most 65535), near line %i", index,
                  line_being_generated);
    return static_cast<uint16_t>(index);
}


// The runtime function index of a function-definition record.
int runtime_index(int def) {
    // Definition numbers and runtime function indices are separate numberings, so the map must
    // exist before code that refers to a function is generated.
    if (def < 0 || !comp_def_index_map)
        fatal("Function definition %d without a runtime index in i_generate_node.\n", def);
    return comp_def_index_map[def];
}

// ==== Branches ====

void branch_forward(int op) {
    code_op(op);
    // The saved offset is that of the distance field, not of the opcode, because distances are
    // counted from the field. The zero is a placeholder until patch_forward.
    forward_branches.push_back(code_size());
    ins_short(0);
}

// Resolves the most recently opened forward branch to the current end of the code. A field at
// offset 10 with the code ending at 30 gets 20.
void patch_forward(const char *what) {
    uint32_t at = forward_branches.back();
    forward_branches.pop_back();
    upd_short(at, current_offset() - at, what);
}

// The u16 of a backward branch to `top`, counted from the field itself.
void branch_back(uint32_t top) {
    // The opcode must already be written, so that code_size is the offset of the field. With the
    // top at 100 and the field at 140 the distance is 40.
    uint32_t distance = code_size() - top;
    if (distance > 0xffff)
        gen_error("branch limit exceeded in %s, near line %i", "loop", line_being_generated);
    ins_short(static_cast<uint16_t>(distance));
}

// Resolves a whole list of break or continue jumps to the current offset. The jump nodes
// themselves form the list: emit_complex stores the field offset in l.number and the link in
// v.expr.
void patch_jumps(int kind, const char *what) {
    uint32_t target = current_offset();
    for (parse_node_t *j = branch_list[kind]; j;) {
        parse_node_t *next = j->v.expr;
        uint32_t at = static_cast<uint32_t>(j->l.number);
        upd_short(at, target - at, what);
        j = next;
    }
    branch_list[kind] = nullptr;
}

// ==== Nodes ====

void emit(parse_node_t *node);
void emit_complex(parse_node_t *node);

void enter(parse_node_t *n) {
    // A node without a line inherits the current one. The switch has to come before the node's
    // code, because bytes already written are charged to the old line.
    if (n->line && n->line != line_being_generated) switch_to_line(n->line);
}

// A byte operand instruction; locals and globals go through the push runs.
void emit_opcode_1(int op, int operand) {
    if (op == F_LOCAL) {
        uint8_t slot = slot_byte(operand);
        // The push run takes small indices; when it refuses, the plain two-byte instruction is
        // written instead. The range check comes first, so a bad index is reported on both paths.
        if (!try_to_push(PUSH_LOCAL, slot)) {
            code_op(F_LOCAL);
            ins_byte(slot);
        }
    } else if (op == F_GLOBAL) {
        uint8_t index = operand_byte(operand, op);
        if (!try_to_push(PUSH_GLOBAL, index)) {
            code_op(F_GLOBAL);
            ins_byte(index);
        }
    } else {
        uint8_t b = opcode_has_local_slot(op) ? slot_byte(operand) : operand_byte(operand, op);
        code_op(op);
        ins_byte(b);
    }
}

// Argument and element lists, then the spreads of "..." elements.
int emit_list(parse_node_t *list) {
    int count = 0;
    bool spread = false;
    for (parse_node_t *e = list; e; e = e->r.expr) {
        emit(e->v.expr);
        count++;
        spread |= (e->type & 1) != 0;
    }
    // Expansion waits until the last element is pushed. The operand counts the elements above the
    // spread, so it stays right even after earlier spreads have grown the stack: in (a, b..., c)
    // the spread is at i = 1 of 3 and its operand is 1.
    if (spread) {
        int i = 0;
        for (parse_node_t *e = list; e; e = e->r.expr, i++) {
            if (e->type & 1) {
                uint8_t after = count_byte(count - i - 1);
                code_op(F_EXPAND_VARARGS);
                ins_byte(after);
            }
        }
    }
    return count;
}

// Nodes whose code is their operands in order and then a fixed trailer;
// they are emitted without recursion.
bool is_simple(const parse_node_t *n) {
    switch (n->kind) {
    case NODE_TWO_VALUES:
    case NODE_UNARY_OP:
    case NODE_UNARY_OP_1:
    case NODE_BINARY_OP:
    case NODE_BINARY_OP_1:
    case NODE_TERNARY_OP:
    case NODE_TERNARY_OP_1:
        return true;
    default:
        return false;
    }
}

// A ternary node keeps its second and third operands in a node of their own under r; without that
// node there is just the first operand, and emit_trailer then writes no opcode.
int num_operands(const parse_node_t *n) {
    switch (n->kind) {
    case NODE_UNARY_OP:
    case NODE_UNARY_OP_1:
        return 1;
    case NODE_TERNARY_OP:
    case NODE_TERNARY_OP_1:
        return n->r.expr ? 3 : 1;
    default:
        return 2;
    }
}

// i must be below num_operands(n); otherwise the ternary case could follow a null r. The operand
// itself may be null, which emit skips.
parse_node_t *operand(const parse_node_t *n, int i) {
    switch (n->kind) {
    case NODE_UNARY_OP:
    case NODE_UNARY_OP_1:
        return n->r.expr;
    case NODE_TERNARY_OP:
    case NODE_TERNARY_OP_1:
        return i == 0 ? n->l.expr : i == 1 ? n->r.expr->l.expr : n->r.expr->r.expr;
    default:
        return i == 0 ? n->l.expr : n->r.expr;
    }
}

// Runs once the operands are on the stack. The opcode is in v.number, except that a ternary's is
// in the node under r, which also holds the extra byte of NODE_TERNARY_OP_1 in its type field.
void emit_trailer(const parse_node_t *n) {
    switch (n->kind) {
    case NODE_UNARY_OP:
    case NODE_BINARY_OP:
        code_op(n->v.number);
        break;
    case NODE_UNARY_OP_1:
        emit_opcode_1(n->v.number, n->l.number);
        break;
    case NODE_BINARY_OP_1:
        code_op(n->v.number);
        ins_byte(n->type);
        break;
    case NODE_TERNARY_OP:
        if (n->r.expr) code_op(n->r.expr->v.number);
        break;
    case NODE_TERNARY_OP_1:
        if (n->r.expr) {
            code_op(n->r.expr->v.number);
            ins_byte(n->r.expr->type);
        }
        break;
    default: // sequences have none
        break;
    }
}

// The operator-chain stack of emit, shared by its nested calls (each works
// above the frames of its caller) so that no call allocates its own.
struct emit_frame {
    parse_node_t *node;
    int next;
};
// next is the operand to visit next; when it reaches num_operands the trailer is due.
std::vector<emit_frame> emit_stack;

void emit(parse_node_t *root) {
    if (!root) return;
    if (!is_simple(root)) {
        emit_complex(root);
        return;
    }
    std::vector<emit_frame> &stack = emit_stack;
    // Frames below base belong to outer calls of emit that are still running, so the loop stops
    // there and not at an empty stack.
    const size_t base = stack.size();
    enter(root);
    stack.push_back({root, 0});
    while (stack.size() > base) {
        emit_frame &top = stack.back();
        parse_node_t *n = top.node;
        if (top.next == num_operands(n)) {
            emit_trailer(n);
            stack.pop_back();
            continue;
        }
        // next must be advanced before the child is visited: push_back here, or in an emit nested
        // under emit_complex, may reallocate the stack and leave top dangling. That is also why
        // the node was copied out of the frame.
        parse_node_t *child = operand(n, top.next++);
        if (!child) continue;
        if (is_simple(child)) {
            enter(child);
            stack.push_back({child, 0});
        } else {
            emit_complex(child);
        }
    }
}

[[gnu::noinline]] void emit_number(int32_t n) {
    write_number(n);
}

[[gnu::noinline]] void emit_string(int index) {
    // The smallest form that fits is chosen: an item of a push run up to PUSH_MAX_OPERAND, a
    // one-byte index up to 255, then a two-byte index.
    if (index >= 0 && index <= PUSH_MAX_OPERAND && try_to_push(PUSH_STRING, index)) return;
    if (index >= 0 && index <= 255) {
        code_op(F_SHORT_STRING);
        ins_byte(static_cast<unsigned char>(index));
        return;
    }
    if (index < 0 || index > 0xffff)
        gen_error("String index %d out of range (at most 65535), near line %i", index,
                  line_being_generated);
    code_op(F_STRING);
    ins_short(static_cast<uint16_t>(index));
}

// "if" tests: the branch skips the then part when the condition is false
// (true when inverted); comparisons fuse with the branch where one exists.
[[gnu::noinline]] void emit_if_branch(parse_node_t *cond, bool invert) {
    // Negations are peeled off and counted as a flip, so !!x tests x itself and no F_NOT is
    // emitted for them.
    while (cond && cond->kind == NODE_UNARY_OP && cond->v.number == F_NOT) {
        invert = !invert;
        cond = cond->r.expr;
    }
    // A missing condition counts as true, so a constant 1 is tested in its place.
    if (!cond) {
        write_number(1);
        branch_forward(invert ? F_BRANCH_WHEN_NON_ZERO : F_BRANCH_WHEN_ZERO);
        return;
    }
    if (cond->kind == NODE_BINARY_OP) {
        // The fused branch is taken when the then part is to be skipped, so it carries the
        // opposite comparison: a == b gives F_BRANCH_NE, and !(a == b) gives F_BRANCH_EQ. A case
        // left at 0, such as !(a < b), computes the comparison as a value and tests that.
        int fused = 0;
        switch (cond->v.number) {
        case F_EQ:
            fused = invert ? F_BRANCH_EQ : F_BRANCH_NE;
            break;
        case F_NE:
            fused = invert ? F_BRANCH_NE : F_BRANCH_EQ;
            break;
        case F_LT:
            fused = invert ? 0 : F_BRANCH_GE;
            break;
        case F_GT:
            fused = invert ? 0 : F_BRANCH_LE;
            break;
        case F_LE:
            fused = invert ? F_BRANCH_LE : 0;
            break;
        case F_GE:
            fused = invert ? F_BRANCH_GE : 0;
            break;
        default:
            break;
        }
        if (fused) {
            enter(cond);
            emit(cond->l.expr);
            emit(cond->r.expr);
            branch_forward(fused);
            return;
        }
    }
    emit(cond);
    branch_forward(invert ? F_BRANCH_WHEN_NON_ZERO : F_BRANCH_WHEN_ZERO);
}

// An if statement or a conditional expression; else-if chains (which nest
// down the else parts) are emitted as a loop.
[[gnu::noinline]] void emit_if(parse_node_t *n) {
    int levels = 0;
    for (;;) {
        levels++;
        // Each pass leaves exactly one entry in forward_branches: the F_BRANCH over the else part
        // or, when there is no else, the condition's own branch. levels counts them for the final
        // patching.
        emit_if_branch(n->v.expr, false);
        emit(n->l.expr);
        parse_node_t *els = n->r.expr;
        if (!els) break;
        // The condition's branch must lead to the start of the else part, behind the F_BRANCH, so
        // it is taken off and patched at once. The F_BRANCH waits for the end of the whole chain.
        uint32_t cond_at = forward_branches.back();
        forward_branches.pop_back();
        branch_forward(F_BRANCH); // takes the condition's place on the stack
        upd_short(cond_at, current_offset() - cond_at, "if");
        if (els->kind != NODE_IF) {
            emit(els);
            break;
        }
        enter(els);
        n = els;
    }
    // For if, else if and else, levels is 2 and both F_BRANCH fields get the common end.
    while (levels--)
        patch_forward("if");
}

// These instructions hold the test and the backward branch in one, so emit_loop appends the
// distance straight after their operands without a separate branch opcode.
bool is_fused_loop_test(const parse_node_t *c) {
    return c && ((c->kind == NODE_OPCODE_2 &&
                  (c->v.number == F_LOOP_COND_LOCAL || c->v.number == F_LOOP_COND_NUMBER)) ||
                 (c->kind == NODE_OPCODE && c->v.number == F_NEXT_FOREACH));
}

// Lays a loop out as body, step, test and backward branch, so that a pass takes one branch. A loop
// that may run zero times starts with a jump to the test; a do loop or an always-true condition
// goes straight into the body.
[[gnu::noinline]] void emit_loop(parse_node_t *n) {
    parse_node_t *saved_break = branch_list[CJ_BREAK];
    parse_node_t *saved_continue = branch_list[CJ_CONTINUE];
    // The outer lists are set aside so that a break or continue in the body belongs to this loop;
    // they come back at the end.
    branch_list[CJ_BREAK] = branch_list[CJ_CONTINUE] = nullptr;

    parse_node_t *cond = n->r.expr;
    bool to_test = n->type != LOOP_DO && !node_always_true(cond);
    if (to_test) branch_forward(F_BRANCH);
    uint32_t top = current_offset();
    emit(n->v.expr);
    // Continue lands in front of the step expression, so the step still runs; break is patched
    // behind the backward branch.
    patch_jumps(CJ_CONTINUE, "continue");
    emit(n->l.expr);
    // The entry jump targets the test, behind the step, so the first pass does not run the step.
    if (to_test) patch_forward("loop");
    if (is_fused_loop_test(cond)) {
        emit(cond);
        branch_back(top);
    } else {
        int op = generate_conditional_branch(cond);
        // 0 means the condition is constantly false: no backward branch is written and the body
        // runs at most once, as in do ... while (0). F_WHILE_DEC has already been emitted with its
        // slot, so just the distance is missing.
        if (op) {
            if (op != F_WHILE_DEC) code_op(op);
            branch_back(top);
        }
    }
    patch_jumps(CJ_BREAK, "break");
    branch_list[CJ_BREAK] = saved_break;
    branch_list[CJ_CONTINUE] = saved_continue;
}

int var_index(const parse_node_t *lv) {
    return lv ? lv->l.number : 0;
}
int var_opcode(const parse_node_t *lv) {
    return lv ? lv->v.number : 0;
}

// Writes the instruction that starts the iteration; the loop that follows has F_NEXT_FOREACH as
// its test. A lone variable is described by the RIGHT flags, as is the second of two, while LEFT
// describes the first of two. The reference flag is taken from that right-hand variable.
[[gnu::noinline]] void emit_foreach(parse_node_t *n) {
    emit(n->v.expr);
    parse_node_t *first = n->l.expr, *second = n->r.expr;
    int flags = 0;
    if (!second) {
        if (var_opcode(first) == F_GLOBAL_LVALUE) flags |= FOREACH_RIGHT_GLOBAL;
        if (var_opcode(first) == F_REF_LVALUE) flags |= FOREACH_REF;
    } else {
        if (var_opcode(first) == F_GLOBAL_LVALUE) flags |= FOREACH_LEFT_GLOBAL;
        flags |= FOREACH_MAPPING;
        if (var_opcode(second) == F_GLOBAL_LVALUE) flags |= FOREACH_RIGHT_GLOBAL;
        if (var_opcode(second) == F_REF_LVALUE) flags |= FOREACH_REF;
    }
    code_op(F_FOREACH);
    ins_byte(static_cast<unsigned char>(flags));
    ins_byte(operand_byte(var_index(first), F_FOREACH));
    if (second) ins_byte(operand_byte(var_index(second), F_FOREACH));
}

// The instruction is the opcode, a type byte at q and three u16 fields: q+1 leads to the table,
// q+3 to the end and q+5 to the default, all counted from q. With q = 101 and the table at 161,
// the field at 102 holds 60. The body comes before the table because the labels learn their
// addresses while the body is emitted.
[[gnu::noinline]] void emit_switch(parse_node_t *n) {
    emit(n->l.expr);
    code_op(F_SWITCH);
    uint32_t q = code_size();
    ins_byte(0xff);
    ins_short(0);
    ins_short(0);
    ins_short(0);
    // The loop lists stay in place, so a continue inside the switch still reaches the enclosing
    // loop.
    parse_node_t *saved_break = branch_list[CJ_BREAK_SWITCH];
    branch_list[CJ_BREAK_SWITCH] = nullptr;

    emit(n->r.expr);

    parse_node_t *cases = n->v.expr;
    // A default node heads the case list, and its v.number has by now been set to its code
    // address. Without one, an unmatched value goes to the end of the body, where the branch over
    // the table stands.
    parse_node_t *deflt = cases && cases->kind == NODE_DEFAULT ? cases : nullptr;
    parse_node_t *first = deflt ? deflt->l.expr : cases;
    uint32_t after_body = current_offset();
    upd_short(q + 5, (deflt ? static_cast<uint32_t>(deflt->v.number) : after_body) - q, "switch");
    // Execution falling out of the last case must not run into the table, which is data.
    code_op(F_BRANCH);
    uint32_t over = code_size();
    ins_short(0);
    upd_short(q + 1, code_size() - q, "switch");

    const bool strings = n->kind == NODE_SWITCH_STRINGS;
    // The keys of a string table are memory addresses, which another process will not share, so
    // the offset of the F_SWITCH opcode is recorded to let the table be found again.
    if (strings && (pragmas & PRAGMA_SAVE_BINARY)) {
        unsigned char *p =
            reinterpret_cast<unsigned char *>(allocate_in_mem_block(AREA_SWITCH_PATCHES, 2));
        write_u16(p, static_cast<uint16_t>(q - 1));
    }

    uint8_t type;
    if (n->kind == NODE_SWITCH_DIRECT) {
        // A direct table has no keys, just the targets followed by the first label's value, so a
        // row's position has to stand for its value. Labels 5, 6 and 7 give three distances and
        // then the number 5.
        for (parse_node_t *c = first; c; c = c->l.expr)
            ins_rel_short(static_cast<uint32_t>(c->v.number) - q);
        ins_int(first ? first->r.number : 0);
        type = switch_type_byte(false, SWITCH_DIRECT);
    } else {
        uint32_t rows = 0;
        for (parse_node_t *c = first; c; c = c->l.expr)
            rows++;
        // The kind depends on the row count and shares its field with SWITCH_DIRECT, so it has to
        // stay below that value or the table would be read as a direct one.
        int kind = switch_kind_for_rows(rows);
        if (kind >= SWITCH_DIRECT)
            gen_error("Too many case labels in switch, near line %i", line_being_generated);
        char **prog_strings = reinterpret_cast<char **>(mem_block[AREA_STRINGS].block);
        uint32_t num_strings = mem_block[AREA_STRINGS].current_size / sizeof(char *);
        for (parse_node_t *c = first; c; c = c->l.expr) {
            if (strings) {
                // A string label's key is the address of the string in the program's table,
                // widened to 64 bits. A string node with r.number 0 keeps key 0, and a number
                // label is stored zero-extended.
                uintptr_t key = 0;
                if (c->kind == NODE_CASE_STRING && c->r.number != 0) {
                    uint32_t index = static_cast<uint32_t>(c->r.number);
                    if (index >= num_strings)
                        fatal("Case label string %u out of range in i_generate_node.\n", index);
                    key = reinterpret_cast<uintptr_t>(prog_strings[index]);
                } else if (c->kind == NODE_CASE_NUMBER) {
                    key = static_cast<uintptr_t>(static_cast<uint32_t>(c->r.number));
                }
                reserve_code(8);
                write_u64(prog_code, key);
                prog_code += 8;
            } else {
                ins_int(c->r.number);
            }
            // The first row of a range holds the marker instead of a distance, and the row after
            // it holds the upper bound and the target: 3..7 with code at q+40 gives (3,
            // SWITCH_RANGE_START) and (7, 40).
            if (c->v.number == SWITCH_RANGE_START)
                ins_short(SWITCH_RANGE_START);
            else
                ins_rel_short(static_cast<uint32_t>(c->v.number) - q);
        }
        type = switch_type_byte(strings, kind);
    }
    // Replaces the 0xff written at the start, since the kind is not known until the rows have been
    // counted.
    upd_byte(q, type);
    // Breaks, the branch over the table and the end field all lead to the first byte behind the
    // table.
    patch_jumps(CJ_BREAK_SWITCH, "switch break");
    uint32_t end = code_size();
    upd_short(over, end - over, "switch");
    upd_short(q + 3, end - q, "switch");
    branch_list[CJ_BREAK_SWITCH] = saved_break;
}

// Emits no code: it stores the current address in the label node for emit_switch to read when it
// writes the table.
void emit_case(parse_node_t *n) {
    uint32_t here = current_offset();
    if (n->v.expr) {
        // A range start: its end node joins the case list right after it.
        parse_node_t *end = n->v.expr;
        // Splices the end node between the start and its old successor. The marker row is
        // meaningful just when the upper bound follows it directly, so this adjacency must be
        // kept.
        end->l.expr = n->l.expr;
        n->l.expr = end;
        end->v.number = static_cast<int32_t>(here);
        n->v.number = SWITCH_RANGE_START;
    } else {
        n->v.number = static_cast<int32_t>(here);
    }
}

// Writes the left operand, the opcode with a forward distance, then the right operand, so the jump
// passes over the right operand.
void emit_land_lor(parse_node_t *n) {
    emit(n->l.expr);
    code_op(n->v.number);
    uint32_t at = code_size();
    ins_short(0);
    emit(n->r.expr);
    uint32_t end = current_offset();
    upd_short(at, end - at, "&& or ||");
    // A chain of && or || jumps straight out from every link.
    for (parse_node_t *link = n->l.expr; link && link->kind == NODE_BRANCH_LINK;
         link = link->l.expr) {
        // A link was written with opcode 0 and an empty distance. Its opcode byte lies just before
        // the recorded field, and both are filled in now that the chain's end is known. In a && b
        // && c the jumps after a and after b both go to the end.
        uint32_t field = static_cast<uint32_t>(link->v.number);
        upd_byte(field - 1, static_cast<unsigned char>(n->v.number));
        upd_short(field, end - field, "&& or ||");
    }
}

// Links of a chain of && or ||, nested down their left operands.
void emit_branch_links(parse_node_t *n) {
    // The links are collected from the outermost inward and emitted in reverse, so operands come
    // out left to right without a C stack frame for each link.
    std::vector<parse_node_t *> spine;
    while (n && n->kind == NODE_BRANCH_LINK) {
        spine.push_back(n);
        n = n->l.expr;
    }
    emit(n);
    for (size_t i = spine.size(); i-- > 0;) {
        parse_node_t *link = spine[i];
        code_op(0); // the chain's opcode, set when the chain ends
        link->v.number = static_cast<int32_t>(code_size());
        ins_short(0);
        emit(link->r.expr);
    }
}

// Picks the shortest of three encodings: a bare opcode, a prefix opcode that implies the argument
// count, or F_EFUNV with a count byte. The last two add the opcode's offset from EFUN_PREFIX_BASE.
// instrs must have been filled beforehand.
[[gnu::noinline]] void emit_efun(parse_node_t *n) {
    int count = emit_list(n->r.expr);
    int op = n->v.number & ~EFUN_NOVALUE;
    if (op < EFUN_BASE || op > EFUN_MAX) fatal("Unknown efun %d in i_generate_node.\n", op);
    if (op <= EFUN_ONE_BYTE_MAX) {
        code_op(op);
    } else {
        // An efun without an upper argument limit takes the counted form even for a single
        // argument. The others add the count to F_EFUN0, so two arguments give F_EFUN0 + 2.
        if (count > 3 || instrs[op].max_arg == -1) {
            code_op(F_EFUNV);
            ins_byte(count_byte(count));
        } else {
            code_op(F_EFUN0 + count);
        }
        ins_byte(static_cast<unsigned char>(op - EFUN_PREFIX_BASE));
    }
    // An efun marked as returning nothing still has to leave a value for the surrounding
    // expression, so a 0 is pushed.
    if (n->v.number & EFUN_NOVALUE) code_op(F_CONST0);
}

// The body of an inline function pointer, behind its u16 length.
void emit_inline_body(parse_node_t *body, int num_values, bool functional) {
    uint32_t at = code_size();
    ins_short(0);
    int saved_values = current_num_values;
    parse_node_t *saved[3] = {branch_list[0], branch_list[1], branch_list[2]};
    // NODE_PARAMETER adds this to its number, so parameters inside the body lie behind the
    // num_values bound ones. The outer value returns afterwards, which lets function pointers
    // nest.
    current_num_values = num_values;
    // A break or continue must not reach a loop outside the body, so the outer jump lists are
    // hidden while it is emitted.
    branch_list[0] = branch_list[1] = branch_list[2] = nullptr;
    emit(body);
    if (functional) code_op(F_RETURN);
    end_pushes();
    current_num_values = saved_values;
    for (int i = 0; i < 3; i++)
        branch_list[i] = saved[i];
    // Unlike branch distances, this length leaves out its own two bytes: a field at 50 and a body
    // ending at 80 give 28.
    upd_short(at, code_size() - at - 2, "function pointer");
}

[[gnu::noinline]] void emit_function_constructor(parse_node_t *n) {
    // v.number packs the kind into its low 8 bits and an index above them. The shift is unsigned,
    // so the index cannot come out negative.
    int kind = n->v.number & 0xff;
    int index = static_cast<int>(static_cast<uint32_t>(n->v.number) >> 8);
    int bound = 0;
    if (n->r.expr) {
        // Bound arguments are gathered into one array on the stack; without any, a 0 takes its
        // place, so the constructor finds one value there in both cases.
        bound = emit_list(n->r.expr);
        if (bound > 0xffff)
            gen_error(
                "Too many elements (%d, at most 65535) in array or mapping literal, near line %i",
                bound, line_being_generated);
        code_op(F_AGGREGATE);
        ins_short(static_cast<uint16_t>(bound));
    } else {
        code_op(F_CONST0);
    }
    // A functional that uses $256 does not have its count in the count byte.
    bool many = (kind & FP_MASK) == FP_FUNCTIONAL && index > 255;
    code_op(F_FUNCTION_CONSTRUCTOR);
    ins_byte(static_cast<unsigned char>(kind | (many ? FP_MANY_ARGS : 0)));
    switch (kind & FP_MASK) {
    case FP_LOCAL:
        // The meaning of index depends on the kind: a definition number to be mapped here, a row
        // of predefs for an efun, and a function index used as it stands for FP_SIMUL.
        ins_short(function_index(runtime_index(index)));
        break;
    case FP_EFUN:
        if (index < 0 || index >= NUM_PREDEFS)
            fatal("Efun index %d out of range in i_generate_node.\n", index);
        ins_short(predefs[index].token);
        break;
    case FP_SIMUL:
        ins_short(function_index(index));
        break;
    case FP_FUNCTIONAL:
        if (index > MAX_FUNCTIONAL_ARGS)
            gen_error("Too many arguments (%d, at most %d), near line %i", index,
                      MAX_FUNCTIONAL_ARGS, line_being_generated);
        // The count byte holds up to 255. Beyond that the flag stands for 256, so 300 is written
        // as FP_MANY_ARGS with a byte of 44.
        ins_byte(static_cast<uint8_t>(many ? index - 256 : index));
        emit_inline_body(n->l.expr, bound, true);
        break;
    default:
        fatal("Unknown function pointer kind %d in i_generate_node.\n", kind);
    }
}

[[gnu::noinline]] void emit_anon_func(parse_node_t *n) {
    int args = n->v.number & ~ANON_NOT_BINDABLE;
    bool not_bindable = (n->v.number & ANON_NOT_BINDABLE) != 0;
    code_op(F_FUNCTION_CONSTRUCTOR);
    ins_byte(static_cast<unsigned char>(FP_ANONYMOUS | (not_bindable ? FP_NOT_BINDABLE : 0)));
    ins_byte(count_byte(args));
    ins_byte(slot_byte(n->l.number));
    // Nothing is bound, so parameters start at slot 0. No F_RETURN is added either, so the body
    // has to bring its own return.
    emit_inline_body(n->r.expr, 0, false);
}

[[gnu::noinline]] void emit_lvalue_efun(parse_node_t *n) {
    emit(n->l.expr);
    int targets = 0;
    // The first node of the list is passed over; the ones after it are the targets. The call comes
    // first, since the F_VOID_ASSIGN after each target stores what the call left behind.
    for (parse_node_t *t = n->r.expr ? n->r.expr->r.expr : nullptr; t; t = t->r.expr) {
        emit(t->l.expr);
        code_op(F_VOID_ASSIGN);
        targets++;
    }
    count_byte(targets); // the instruction's slot count is one byte
}

[[gnu::noinline]] void emit_call(parse_node_t *n) {
    int count = emit_list(n->r.expr);
    switch (n->kind) {
    case NODE_CALL: {
        // This form writes l.number as its operand and not the number of list elements, unlike the
        // two forms below.
        int operand = n->l.number;
        if (operand < 0 || operand > 0xffff) {
            if (n->v.number == F_AGGREGATE || n->v.number == F_AGGREGATE_ASSOC)
                gen_error("Too many elements (%d, at most 65535) in array or mapping literal, "
                          "near line %i",
                          operand, line_being_generated);
            else
                gen_error("Operand %d of '%s' out of range, near line %i", operand,
                          query_instr_name(n->v.number), line_being_generated);
        }
        code_op(n->v.number);
        ins_short(static_cast<uint16_t>(operand));
        break;
    }
    case NODE_CALL_1: {
        int index = n->l.number;
        // F_CALL names a function by its definition number, which needs mapping; for other opcodes
        // the index is used directly.
        if (n->v.number == F_CALL) index = runtime_index(index);
        uint8_t args = count_byte(count);
        code_op(n->v.number);
        ins_short(function_index(index));
        ins_byte(args);
        break;
    }
    case NODE_CALL_2: {
        // l.number packs two values: 0x00020005 is written as the byte 2 followed by the u16 5.
        uint32_t l = static_cast<uint32_t>(n->l.number);
        uint8_t args = count_byte(count);
        code_op(n->v.number);
        ins_byte(operand_byte(static_cast<int>(l >> 16), F_CALL_INHERITED));
        ins_short(static_cast<uint16_t>(l & 0xffff));
        ins_byte(args);
        break;
    }
    default:
        break;
    }
}

// Generates the body of a function definition and stores its start address in the function table.
// A record with prog set belongs to an inherited program and has no body to generate here.
[[gnu::noinline]] void emit_function(parse_node_t *n) {
    int def = n->v.number;
    const mem_block_t &defs = mem_block[AREA_FUNCTION_DEFS];
    if (def < 0 || static_cast<uint32_t>(def) >= defs.current_size / sizeof(compiler_temp_t))
        fatal("Function definition %d out of range in i_generate_node.\n", def);
    compiler_temp_t *rec = reinterpret_cast<compiler_temp_t *>(defs.block) + def;
    if (rec->prog) fatal("Definition of inherited function %d in i_generate_node.\n", def);
    function_t *func =
        reinterpret_cast<function_t *>(mem_block[AREA_FUNCTIONS].block) + rec->u.index;
    func->address = generate_function(func, n->r.expr, n->l.number);
}

void emit_complex(parse_node_t *n) {
    tree_depth_guard guard(emit_depth);
    // A node nested too deep emits nothing. The code is then incomplete, but the error has been
    // reported and emission can unwind normally.
    if (!guard) {
        if (!too_deep_reported) {
            too_deep_reported = true;
            gen_error("Expression too deep, near line %i",
                      n->line ? n->line : line_being_generated);
        }
        return;
    }
    enter(n);
    switch (n->kind) {
    case NODE_RETURN:
        // No F_EXIT_FOREACH first: the value may read a loop variable by
        // reference, whose record the exit would end, and F_RETURN drops
        // the loop states with the rest of the frame.
        if (n->r.expr) {
            emit(n->r.expr);
            code_op(F_RETURN);
        } else {
            code_op(F_RETURN_ZERO);
        }
        break;
    case NODE_OPCODE:
        code_op(n->v.number);
        break;
    case NODE_OPCODE_1:
        emit_opcode_1(n->v.number, n->l.number);
        break;
    case NODE_OPCODE_2: {
        // Both loop tests start with a local slot; F_LOOP_COND_NUMBER compares it with a four-byte
        // constant, F_LOOP_COND_LOCAL with a second slot.
        const bool slots = n->v.number == F_LOOP_COND_LOCAL || n->v.number == F_LOOP_COND_NUMBER;
        uint8_t a = slots ? slot_byte(n->l.number) : operand_byte(n->l.number, n->v.number);
        code_op(n->v.number);
        ins_byte(a);
        if (n->v.number == F_LOOP_COND_NUMBER)
            ins_int(n->r.number);
        else
            ins_byte(slots ? slot_byte(n->r.number) : operand_byte(n->r.number, n->v.number));
        break;
    }
    case NODE_CONTROL_JUMP: {
        int kind = n->v.number;
        if (kind < CJ_BREAK || kind > CJ_BREAK_SWITCH)
            fatal("Unknown control jump %d in i_generate_node.\n", kind);
        code_op(F_BRANCH);
        // The node becomes a link in the list of its kind: l.number is the field to patch and
        // v.expr the previous jump. kind was read first because v.number is not needed again once
        // the node is linked.
        n->l.number = static_cast<int32_t>(code_size());
        ins_short(0);
        n->v.expr = branch_list[kind];
        branch_list[kind] = n;
        break;
    }
    case NODE_LOOP:
        emit_loop(n);
        break;
    case NODE_CALL:
    case NODE_CALL_1:
    case NODE_CALL_2:
        emit_call(n);
        break;
    case NODE_LAND_LOR:
        emit_land_lor(n);
        break;
    case NODE_FOREACH:
        emit_foreach(n);
        break;
    case NODE_LVALUE_EFUN:
        emit_lvalue_efun(n);
        break;
    case NODE_SWITCH_RANGES:
    case NODE_SWITCH_STRINGS:
    case NODE_SWITCH_DIRECT:
    case NODE_SWITCH_NUMBERS:
        emit_switch(n);
        break;
    case NODE_CASE_NUMBER:
    case NODE_CASE_STRING:
        emit_case(n);
        break;
    case NODE_DEFAULT:
        // Overwrites the node's value with its code address, which emit_switch uses as the default
        // target.
        n->v.number = static_cast<int32_t>(current_offset());
        break;
    case NODE_IF:
        emit_if(n);
        break;
    case NODE_BRANCH_LINK:
        emit_branch_links(n);
        break;
    case NODE_PARAMETER: {
        // With two bound values, parameter 0 is in slot 2.
        uint8_t slot = slot_byte(current_num_values + n->v.number);
        if (!try_to_push(PUSH_LOCAL, slot)) {
            code_op(F_LOCAL);
            ins_byte(slot);
        }
        break;
    }
    case NODE_PARAMETER_LVALUE: {
        uint8_t slot = slot_byte(current_num_values + n->v.number);
        code_op(F_LOCAL_LVALUE);
        ins_byte(slot);
        break;
    }
    case NODE_EFUN:
        emit_efun(n);
        break;
    case NODE_ANON_FUNC:
        emit_anon_func(n);
        break;
    case NODE_REAL:
        code_op(F_REAL);
        ins_real(n->v.real);
        break;
    case NODE_NUMBER:
        emit_number(n->v.number);
        break;
    case NODE_STRING:
        emit_string(string_node_index(n));
        break;
    case NODE_FUNCTION_CONSTRUCTOR:
        emit_function_constructor(n);
        break;
    case NODE_CATCH: {
        code_op(F_CATCH);
        uint32_t at = code_size();
        ins_short(0);
        emit(n->r.expr);
        code_op(F_END_CATCH);
        // The distance leads past F_END_CATCH, so an error in the body resumes behind the whole
        // construct.
        upd_short(at, current_offset() - at, "catch");
        break;
    }
    case NODE_TIME_EXPRESSION:
        code_op(F_TIME_EXPRESSION);
        emit(n->r.expr);
        code_op(F_END_TIME_EXPRESSION);
        break;
    case NODE_FUNCTION:
        emit_function(n);
        break;
    case NODE_TWO_VALUES:
    case NODE_UNARY_OP:
    case NODE_UNARY_OP_1:
    case NODE_BINARY_OP:
    case NODE_BINARY_OP_1:
    case NODE_TERNARY_OP:
    case NODE_TERNARY_OP_1:
        emit(n);
        break;
    default:
        fatal("Unknown node %i in i_generate_node.\n", n->kind);
    }
}

} // namespace

// ==== Writers ====

uint32_t code_size() {
    // Counts the bytes of an open push run as well, even though its count byte may still be unset.
    return prog_code ? static_cast<uint32_t>(prog_code - code_base()) : 0;
}

// Does not close a push run, because try_to_push builds its runs with it. An opcode from elsewhere
// should go through code_op.
void ins_byte(unsigned char b) {
    reserve_code(1);
    *prog_code++ = b;
}

void ins_short(uint16_t s) {
    reserve_code(2);
    write_u16(prog_code, s);
    prog_code += 2;
}

void ins_int(int32_t i) {
    reserve_code(4);
    write_i32(prog_code, i);
    prog_code += 4;
}

void ins_real(float f) {
    reserve_code(4);
    write_f32(prog_code, f);
    prog_code += 4;
}

void upd_byte(uint32_t offset, unsigned char value) {
    if (offset >= code_size())
        fatal("patch offset %x larger than current program size %x.\n", offset, code_size());
    code_base()[offset] = value;
}

// Overwrites a field that has already been written. An oversized distance is reported under the
// name given in what, and the truncated value is stored.
void upd_short(uint32_t offset, uint32_t value, const char *what) {
    if (offset + 2 > code_size())
        fatal("patch offset %x larger than current program size %x.\n", offset, code_size());
    if (value > 0xffff)
        gen_error("branch limit exceeded in %s, near line %i", what, line_being_generated);
    write_u16(code_base() + offset, static_cast<uint16_t>(value));
}

void ins_rel_short(uint32_t value) {
    if (value > 0xffff)
        gen_error("branch limit exceeded in switch table, near line %i", line_being_generated);
    ins_short(static_cast<uint16_t>(value));
}

void end_pushes() {
    // A run of one is already a complete instruction and needs no count. Calling this with no run
    // open has no effect.
    if (push_state > 1) code_base()[push_start] = static_cast<unsigned char>(push_state);
    push_state = 0;
}

// The item byte of the plain push instruction that opened a run.
static uint8_t first_push_item(const unsigned char *at) {
    // Undoes the encodings that try_to_push writes for a lone push, so a new form there needs a
    // case here.
    switch (at[0]) {
    case F_CONST0:
        return push_item(PUSH_NUMBER, 0);
    case F_CONST1:
        return push_item(PUSH_NUMBER, 1);
    case F_BYTE:
        return push_item(PUSH_NUMBER, at[1]);
    case F_SHORT_STRING:
        return push_item(PUSH_STRING, at[1]);
    case F_GLOBAL:
        return push_item(PUSH_GLOBAL, at[1]);
    case F_LOCAL:
        return push_item(PUSH_LOCAL, at[1]);
    default:
        fatal("Bad instruction %d opening a push run.\n", at[0]);
    }
}

// Returns 1 when the push has been emitted and 0 when the caller must write the long form. Local 2
// followed by the number 0 first writes F_LOCAL 2, then turns it into F_PUSH, a count byte and two
// items; end_pushes later sets the count to 2.
int try_to_push(int kind, int index) {
    if (push_state) {
        if (index < 0 || index > PUSH_MAX_OPERAND) {
            end_pushes();
            return 0;
        }
        if (push_state == 1) {
            // The item has to be read before the cursor goes back, because F_PUSH overwrites the
            // instruction it is decoded from.
            uint8_t item = first_push_item(code_base() + push_start);
            prog_code = code_base() + push_start;
            ins_byte(F_PUSH);
            ins_byte(0); // the count, set when the run ends
            ins_byte(item);
            // From here on push_start is the count byte that end_pushes fills in.
            push_start++;
        }
        push_state++;
        ins_byte(push_item(kind, index));
        // A full run is closed at once, so the next push opens a new one.
        if (push_state == PUSH_MAX_ITEMS) end_pushes();
        return 1;
    }
    // Nothing is written for an index too large for an item byte, so the caller's fallback starts
    // on clean ground.
    if (index < 0 || index > PUSH_MAX_OPERAND) return 0;
    push_start = code_size();
    switch (kind) {
    case PUSH_STRING:
        ins_byte(F_SHORT_STRING);
        ins_byte(static_cast<unsigned char>(index));
        break;
    case PUSH_NUMBER:
        if (index == 0) {
            ins_byte(F_CONST0);
        } else if (index == 1) {
            ins_byte(F_CONST1);
        } else {
            ins_byte(F_BYTE);
            ins_byte(static_cast<unsigned char>(index));
        }
        break;
    case PUSH_GLOBAL:
        ins_byte(F_GLOBAL);
        ins_byte(static_cast<unsigned char>(index));
        break;
    default:
        ins_byte(F_LOCAL);
        ins_byte(static_cast<unsigned char>(index));
        break;
    }
    push_state = 1;
    return 1;
}

// Chooses the shortest encoding that holds n. F_NBYTE stores the magnitude, so -5 is written as 5
// and the form reaches down to -255; -256 needs F_SHORT_INT and 40000 needs F_NUMBER.
void write_number(int32_t n) {
    if (n >= 0 && n <= PUSH_MAX_OPERAND && try_to_push(PUSH_NUMBER, n)) return;
    if (n >= 0 && n <= 255) {
        code_op(F_BYTE);
        ins_byte(static_cast<unsigned char>(n));
    } else if (n >= -255 && n < 0) {
        code_op(F_NBYTE);
        ins_byte(static_cast<unsigned char>(-n));
    } else if (n >= -32768 && n <= 32767) {
        code_op(F_SHORT_INT);
        ins_short(static_cast<uint16_t>(n));
    } else {
        code_op(F_NUMBER);
        ins_int(n);
    }
}

static void add_line_record(uint32_t bytes, int32_t line) {
    unsigned char *p =
        reinterpret_cast<unsigned char *>(allocate_in_mem_block(AREA_LINE_RECORDS, 5));
    p[0] = static_cast<unsigned char>(bytes);
    write_i32(p + 1, line);
}

// Charges the bytes written since the last switch to the old line, then makes line current. If no
// bytes were written, no record is added.
void switch_to_line(int32_t line) {
    uint32_t size = code_size();
    uint32_t n = size - last_size_generated;
    if (n > 0) {
        // A record's count is one byte, so longer stretches are split: 600 bytes become records of
        // 255, 255 and 90 for the same line.
        while (n >= 256) {
            add_line_record(255, line_being_generated);
            n -= 255;
        }
        add_line_record(n, line_being_generated);
        last_size_generated = size;
    }
    line_being_generated = line;
}

// ==== Entry points ====

void i_initialize_parser() {
    current_num_values = 0;
    forward_branches.clear();
    forward_branches.reserve(10);
    branch_list[0] = branch_list[1] = branch_list[2] = nullptr;
    mem_block_t &mb = mem_block[AREA_CODE];
    mb.current_size = 0;
    // A block from an earlier compile is reused from its start; without one, the first
    // reserve_code allocates it.
    if (mb.block) {
        prog_code = code_base();
        prog_code_max = prog_code + mb.max_size;
    } else {
        prog_code = prog_code_max = nullptr;
        mb.max_size = 0;
    }
    push_state = 0;
    push_start = 0;
    line_being_generated = 0;
    last_size_generated = 0;
    too_deep_reported = false;
}

void i_uninitialize_parser() {}

void i_generate_node(parse_node_t *node) {
    emit(node);
}

// A missing condition counts as true, as in for (;;). Besides that, just a literal number is
// judged; any other expression yields 0, meaning not known to be true.
int node_always_true(parse_node_t *cond) {
    if (!cond) return 1;
    if (cond->kind == NODE_NUMBER) return cond->v.number != 0;
    return 0;
}

static bool is_zero(const parse_node_t *n) {
    return n && n->kind == NODE_NUMBER && n->v.number == 0;
}

// Emits the operands of a loop test and returns the opcode of the backward branch, which emit_loop
// writes with its distance. 0 asks for no branch, and F_WHILE_DEC is returned after it has already
// been emitted.
int generate_conditional_branch(parse_node_t *cond) {
    if (!cond) return F_BBRANCH;
    // x != 0 has the same truth as x, so the comparison is dropped, whichever side the zero is on.
    if (cond->kind == NODE_BINARY_OP && cond->v.number == F_NE) {
        if (is_zero(cond->r.expr))
            cond = cond->l.expr;
        else if (is_zero(cond->l.expr))
            cond = cond->r.expr;
    }
    if (cond->kind == NODE_UNARY_OP && cond->v.number == F_NOT) {
        enter(cond);
        emit(cond->r.expr);
        return F_BBRANCH_WHEN_ZERO;
    }
    if (cond->kind == NODE_NUMBER) return cond->v.number ? F_BBRANCH : 0;
    if (cond->kind == NODE_BINARY_OP && cond->v.number == F_LT) {
        enter(cond);
        emit(cond->l.expr);
        emit(cond->r.expr);
        return F_BBRANCH_LT;
    }
    if (cond->kind == NODE_OPCODE_1 && cond->v.number == F_WHILE_DEC) {
        emit(cond);
        return F_WHILE_DEC;
    }
    emit(cond);
    return F_BBRANCH_WHEN_NON_ZERO;
}

int32_t generate_function(function_t *, parse_node_t *body, int num_locals) {
    // After a parse error the tree may be incomplete, so it is not optimized. The optimizer needs
    // the number of locals before it sees the body.
    if ((pragmas & PRAGMA_OPTIMIZE) && !num_parse_error) {
        optimizer_start_function(num_locals);
        optimize(body);
        optimizer_end_function();
    }
    // Taken before the body is emitted, and through current_offset so that no earlier push can run
    // on into the function.
    uint32_t address = current_offset();
    i_generate_node(body);
    end_pushes();
    return static_cast<int32_t>(address);
}

// Returns the start address of the code, or 0 when parse errors prevented generation. The tree is
// freed in both cases, so the caller must not use node afterwards.
int32_t generate(parse_node_t *node) {
    int32_t where = 0;
    emit_stack.clear(); // frames an error left behind
    if (!num_parse_error) {
        where = static_cast<int32_t>(current_offset());
        i_generate_node(node);
        end_pushes();
    }
    free_tree();
    return where;
}

void i_generate_final_program(int flag) {
    if (flag) return;
    end_pushes();
    // Until now the code size lived in prog_code alone; this hands it to the memory block.
    mem_block[AREA_CODE].current_size = code_size();
    save_file_info(current_file_id, current_line - current_line_saved);
    // Writes the records for the last stretch of code. It must come before line_block is computed,
    // which adds up the finished file and line tables.
    switch_to_line(-1);
    if (code_size() > MAX_PROGRAM_SIZE) yyerror("Program too large");
    uint32_t line_block =
        4 + mem_block[AREA_FILE_INFO].current_size + mem_block[AREA_LINE_RECORDS].current_size;
    if (line_block > MAX_LINE_BLOCK_SIZE)
        yyerror("Program too large: too many line-number records");
}
