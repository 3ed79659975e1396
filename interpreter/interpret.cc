// The instruction loop: fetch, count and dispatch bytecode through a table of
// computed gotos, with the common integer, variable, branch and call paths
// inline and everything else out of line.
#include "interpreter/interpret.h"

#include <cmath>
#include <cstring>

#include "base/clock.h"
#include "compiler/efun_table.h"
#include "compiler/program.h"
#include "base/config.h"
#include "base/debug_log.h"
#include "base/errors.h"
#include "values/object.h"
#include "interpreter/apply.h"
#include "values/array.h"
#include "values/class.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "values/funptr.h"
#include "interpreter/lvalue.h"
#include "values/mapping.h"
#include "interpreter/sscanf.h"
#include "interpreter/upcalls.h"
#include "interpreter/bytecode.h"
#include "interpreter/call_sites.h"
#include "interpreter/code_runs.h"
#include "interpreter/operators.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

// These only tell the compiler which way a test mostly goes; the double negation makes the value 0
// or 1, as the builtin compares it with a constant.
#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace {

// ======== Operand readers (little-endian, unaligned) ========

inline uint16_t rd16(const unsigned char *p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
// Reads the same two bytes as rd16 but signed: FF FF is -1 here and 65535 there. Jump offsets use
// the unsigned form, so their direction is in the opcode.
inline int16_t rdi16(const unsigned char *p) {
    int16_t v;
    memcpy(&v, p, 2);
    return v;
}
inline int32_t rd32(const unsigned char *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline float rdf32(const unsigned char *p) {
    float v;
    memcpy(&v, p, 4);
    return v;
}

// Value kinds whose release does more than drop the slot.
constexpr int FREE_MASK = T_STRING | T_REFED | T_ERROR_HANDLER | T_FREED;
// Counted blocks whose copy is one increment.
constexpr int PLAIN_REFED = T_ARRAY | T_MAPPING | T_FUNCTION | T_BUFFER | T_CLASS;

// Signed overflow is undefined in C++, so the sum is made unsigned and wraps: 2147483647 + 1 gives
// -2147483648. The next two do the same for differences and products.
inline int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The ring is aligned to twice its size, so the entry after the last one is
// the first with one bit cleared.
inline ring_entry_t *next_ring_entry(ring_entry_t *e) {
    // The bit cleared below equals the size of the ring in bytes. The address just past the last
    // entry is the start plus that size, so clearing the bit leads back to the start; elsewhere
    // the bit is 0 already. The assertion keeps the two constants in step.
    static_assert(sizeof(ring_entry_t) * TRACE_RING_SLOTS == TRACE_RING_ALIGN / 2);
    return reinterpret_cast<ring_entry_t *>((reinterpret_cast<uintptr_t>(e + 1)) &
                                            ~static_cast<uintptr_t>(TRACE_RING_ALIGN / 2));
}
inline void record_ring(ring_entry_t *e, const unsigned char *at, const svalue_t *top,
                        const svalue_t *base) {
    // The depth is relative to the first slot above the locals, while top is the last slot in use:
    // with no temporaries it is minus one slot, with two temporaries plus one slot.
    e->pc = at;
    e->depth_bytes = static_cast<int32_t>(reinterpret_cast<const char *>(top) -
                                          reinterpret_cast<const char *>(base));
    e->count = 0;
}

// The run table of prog as a base to add four times a code address to: the
// entry of the byte at ip is at base + 4 * ip.
inline uintptr_t runs_base(program_t *prog) {
    // The cache is asked for only when the program has none yet. The result belongs to this one
    // program, so it has to be read again whenever current_prog changes.
    code_cache_t *cc = prog->code_cache;
    return (cc ? cc : program_code_cache(prog))->run_base;
}
inline uint32_t run_at(uintptr_t base, const unsigned char *ip) {
    return *reinterpret_cast<const uint32_t *>(base + 4 * reinterpret_cast<uintptr_t>(ip));
}
// The run-table value of the instruction holding ip - 1 in the current
// program (1 outside its code: nothing of a run is left).
inline uint32_t run_value_before(const unsigned char *ip) {
    // ip has moved past the opcode, so ip - 1 still lies within the instruction being run. The
    // offset is unsigned: an address below the program becomes a huge number and fails the range
    // test as well. A result of 1 makes the correction in SYNC zero.
    const program_t *prog = current_prog;
    if (!prog || !prog->code_cache) return 1;
    uintptr_t off = reinterpret_cast<uintptr_t>(ip - 1) - reinterpret_cast<uintptr_t>(prog->program);
    if (off >= prog->program_size) return 1;
    uint32_t v = prog->code_cache->runs[off + 1];
    return v == RUN_UNKNOWN ? 1 : v;
}

// add_string_holder and the common case of release_string, inline: the
// count (0 is permanent) and the holder statistics.
inline void hold_counted_string(const char *str) {
    // A count of 0 must stay 0, or a permanent string would start to look like one that can be
    // freed. The statistics go up in either case, and drop_string_cheaply takes them down the same
    // way.
    malloc_block_t *mb = MSTR_BLOCK(str);
    if (mb->ref) ++mb->ref;
    allocd_strings = static_cast<int32_t>(static_cast<uint32_t>(allocd_strings) + 1);
    allocd_bytes += int64_t(mb->size) + 1;
}

// drop_cheaply for a value known to be a string.
[[gnu::always_inline]] inline bool drop_string_cheaply(svalue_t *v) {
    // Uncounted strings own nothing, so there is nothing to do. With a count of 1 nothing is
    // touched, neither count nor statistics, because the caller's out-of-line release does the
    // whole job.
    if (!(v->subtype & STRING_COUNTED)) return true;
    malloc_block_t *mb = MSTR_BLOCK(v->u.string);
    if (mb->ref == 1) return false;
    if (mb->ref) --mb->ref;
    allocd_strings = static_cast<int32_t>(static_cast<uint32_t>(allocd_strings) - 1);
    allocd_bytes -= int64_t(mb->size) + 1;
    return true;
}
// Releases a value whose slot is abandoned or overwritten, when that is only
// a count going down: true when done. False for the last holder of a block
// or string (and anything unusual), which the caller releases out of line.
inline bool drop_cheaply(svalue_t *v) {
    switch (v->type) {
    case T_STRING:
        return drop_string_cheaply(v);
    case T_OBJECT:
        // The count is left alone when it cannot simply go down, so the caller can hand the
        // untouched value to int_free_svalue.
        if (v->u.ob->ref <= 1) return false;
        --v->u.ob->ref;
        return true;
    case T_ARRAY:
    case T_MAPPING:
    case T_FUNCTION:
    case T_CLASS:
        if (v->u.refed->ref <= 1) return false;
        --v->u.refed->ref;
        return true;
    default:
        // A kind without a bit of FREE_MASK owns nothing, so dropping its slot is enough; others
        // go out of line.
        return !(v->type & FREE_MASK);
    }
}

// A new reference to a string of the current program. Program strings are
// shared strings by construction, so the count goes up without the table
// search that ref_string makes to check that.
inline char *program_string(unsigned idx) {
    // idx is not checked here, and it has a meaning only in current_prog, which therefore has to
    // be the program whose code is running.
    char *str = current_prog->strings[idx];
    hold_counted_string(str);
    return str;
}

// Copies a slot as two 8-byte halves. Slots are written in halves (a number
// is its tag word and its value word), and a 16-byte load of a slot written
// that way cannot take its data from the store buffer: it would wait for
// both stores to reach the cache. The empty asm keeps the halves apart.
inline void copy_slot(svalue_t *to, const svalue_t *from) {
    uint64_t a, b;
    memcpy(&a, from, 8);
    memcpy(&b, reinterpret_cast<const char *>(from) + 8, 8);
    asm("" : "+r"(a), "+r"(b));
    memcpy(to, &a, 8);
    memcpy(reinterpret_cast<char *>(to) + 8, &b, 8);
}

// A number value. Slots are always written whole: a 16-byte copy that reads
// a slot written in pieces cannot be forwarded from the store buffer.
inline svalue_t num_value(int32_t n) {
    return svalue_t{T_NUMBER, 0, 0, {.number = n}};
}

// Copies a variable onto the stack top slot `to`; a destructed object in the
// variable is first replaced by the undefined zero there.
inline void copy_variable(svalue_t *to, svalue_t *var, const char *tag) {
    // The old content of `to` is overwritten without a release, so it must be a slot that owns
    // nothing. The tag only names the caller in the release of a destructed object.
    int t = var->type;
    if (t == T_NUMBER || t == T_REAL) {
        copy_slot(to, var);
    } else if ((t & PLAIN_REFED) && !(t & T_FREED)) {
        copy_slot(to, var);
        var->u.refed->ref++;
    } else if (t == T_OBJECT) {
        // The variable gives up its reference to the dead object, and both slots become the
        // undefined zero, so the next read takes the plain number path.
        if (var->u.ob->flags & O_DESTRUCTED) {
            free_object(var->u.ob, tag);
            *var = const0u;
            *to = const0u;
        } else {
            copy_slot(to, var);
            var->u.ob->ref++;
        }
    } else if (t == T_STRING && (var->subtype & STRING_COUNTED)) {
        copy_slot(to, var);
        hold_counted_string(var->u.string);
    } else {
        assign_svalue_no_free(to, var);
    }
}

// A class instance held by the lvalue of a temporary is kept here until the
// next such lvalue, so that the lvalue never points into freed memory.
svalue_t parked_lvalue_owner = {T_NUMBER, 0, 0, {.number = 0}};

void drop_container_for_lvalue(svalue_t *v) {
    // While somebody else holds the container, giving up this reference cannot free it. Otherwise
    // the reference moves into the parking slot, and the one parked before is released. The caller
    // must overwrite v, whose reference is gone in both cases.
    if (v->u.refed->ref > 1) {
        v->u.refed->ref--;
        return;
    }
    free_svalue(&parked_lvalue_owner, "member_lvalue");
    parked_lvalue_owner = *v;
}

} // namespace

[[noreturn]] void eval_budget_exhausted() {
    debug_message("object /%s: eval_cost too big %d\n",
                  current_object && current_object->name ? current_object->name : "", max_cost);
    // Refilled before error() leaves, so that code which runs afterwards does not start with an
    // empty budget.
    eval_cost = max_cost;
    max_eval_error = 1;
    error("Too long evaluation. Execution aborted.\n");
}

namespace {

// The out-of-line forms of the increment instructions.
void incdec_slow(int op) {
    // INCDEC comes here when the operand is not an lvalue of a number. It passes one of the six
    // opcodes, so the default case stands for F_POST_DEC alone.
    switch (op) {
    case F_INC:
        f_inc();
        break;
    case F_DEC:
        f_dec();
        break;
    case F_PRE_INC:
        f_pre_inc();
        break;
    case F_PRE_DEC:
        f_pre_dec();
        break;
    case F_POST_INC:
        f_post_inc();
        break;
    default:
        f_post_dec();
        break;
    }
}

// Ends a return inside a catch block: the catch frame goes, the function
// frame below the catch frames is marked, and the nested evaluation that
// ran the block ends; the enclosing F_CATCH carries the return on.
void return_from_catch_frame() {
    free_svalue(&catch_value, "F_RETURN");
    catch_value = const0;
    // With two catches nested in one function the search passes both and marks the function frame,
    // but only the top catch frame is popped here. The outer catch is met when the return is taken
    // up again in do_return, which masks the mark out of the frame kind.
    control_stack_t *f = csp;
    while ((f->framekind & FRAME_MASK) == FRAME_CATCH)
        f--;
    f->framekind |= FRAME_RETURNED_FROM_CATCH;
    pop_control_stack();
}

void end_catch() {
    // The top frame must be the catch frame itself; any other kind means that the block left its
    // frames unbalanced.
    if ((csp->framekind & FRAME_MASK) != FRAME_CATCH) fatal("F_END_CATCH outside a catch block.\n");
    free_svalue(&catch_value, "F_END_CATCH");
    catch_value = const0;
    pop_control_stack();
    // The block ended without an error, so the catch expression has the value 0.
    push_number(0);
}

} // namespace

// Indexed by the efun's number minus EFUN_BASE; an entry can be null, which callers test.
const efun_function_t *efun_dispatch = efun_table.data();

// ======== Loop helpers called from the loop ========

int do_loop_cond_local(svalue_t *a, svalue_t *b) {
    // The operands are the locals themselves, not copies. A destructed object turns into the
    // number 0 in its variable first, so it then compares as 0 instead of raising an error.
    if (a->type == T_OBJECT && (a->u.ob->flags & O_DESTRUCTED)) {
        free_object(a->u.ob, "do_loop_cond_local");
        *a = const0u;
    }
    if (b->type == T_OBJECT && (b->u.ob->flags & O_DESTRUCTED)) {
        free_object(b->u.ob, "do_loop_cond_local");
        *b = const0u;
    }
    switch (a->type) {
    case T_NUMBER:
    case T_REAL: {
        if (!(b->type & (T_NUMBER | T_REAL)))
            error("2nd argument to < is not numeric when the 1st is.\n");
        // Two integers are compared exactly; as soon as one side is a real, both are taken as
        // double.
        if (a->type == T_NUMBER && b->type == T_NUMBER) return a->u.number < b->u.number;
        double x = a->type == T_NUMBER ? a->u.number : a->u.real;
        double y = b->type == T_NUMBER ? b->u.number : b->u.real;
        return x < y;
    }
    case T_STRING:
        if (b->type != T_STRING) error("2nd argument to < is not string when the 1st is.\n");
        return strcmp(a->u.string, b->u.string) < 0;
    default:
        error("Bad 1st argument to <.\n");
    }
}

// Here the constant is converted to float, the type of the local. Other kinds of value, strings
// included, are an error.
int do_loop_cond_number(svalue_t *a, int32_t n) {
    if (a->type == T_NUMBER) return a->u.number < n;
    if (a->type == T_REAL) return a->u.real < static_cast<float>(n);
    error("Right side of < is a number, left side is not.\n");
}

// depth says how many values lie above the array. With a, ({1,2,3}), b on the stack and depth 1, b
// moves up two slots, the three items fill the gap and num_varargs grows by 2. The next
// instruction with an argument count adds num_varargs to it and sets it to zero.
void do_expand_varargs(int depth) {
    svalue_t *s = sp - depth;
    if (s->type != T_ARRAY) error("Item being expanded with ... is not an array\n");
    array_t *arr = s->u.arr;
    int n = static_cast<int>(arr->size);
    // Room first: nothing moves unless everything fits.
    if (n > 1 && sp + n - 1 >= end_of_stack) stack_overflow();
    // An empty array vanishes: the values above close the gap, and the count goes down by one
    // because the array had been counted as one argument.
    if (n == 0) {
        memmove(static_cast<void *>(s), s + 1, depth * sizeof(svalue_t));
        sp--;
        num_varargs--;
        free_array(arr);
        return;
    }
    memmove(static_cast<void *>(s + n), s + 1, depth * sizeof(svalue_t));
    if (arr->ref == 1) {
        // The only holder gives its items up.
        memcpy(static_cast<void *>(s), arr->item, n * sizeof(svalue_t));
        // The items now belong to the stack. With the size at 0, free_array releases the block but
        // not the items.
        arr->size = 0;
        free_array(arr);
    } else {
        for (int i = 0; i < n; i++)
            assign_svalue_no_free(&s[i], &arr->item[i]);
        free_array(arr);
    }
    sp += n - 1;
    num_varargs += n - 1;
}

// Runs the code in a nested loop. A frame must have been pushed already; eval_instruction marks
// it, and the return from that frame ends the nested loop, with the result on top of the stack.
void call_program(program_t *prog, int offset) {
    if (prog->program_size == 0) fatal("Null function pointer in jump_table.\n");
    eval_instruction(prog->program + offset);
}

// ======== The loop ========

void eval_instruction(const unsigned char *p) {
    // The table: 0 is no instruction, 1..119 the instructions, 120..221 the
    // one-byte efuns, and the prefix-only efun numbers are not opcodes.
#define L(name) &&L_##name
#define E &&L_EFUN
#define E10 E, E, E, E, E, E, E, E, E, E
#define B &&L_BAD
#define B10 B, B, B, B, B, B, B, B, B, B
    // The position in the list is the opcode, so an entry out of place would run the code of
    // another instruction. Label addresses are a GNU extension and are valid only inside this
    // function.
    static void *const dispatch[256] = {
        B,
        L(F_POP),
        L(F_PUSH),
        L(F_EFUN0),
        L(F_EFUN1),
        L(F_EFUN2),
        L(F_EFUN3),
        L(F_EFUNV),
        L(F_SHORT_INT),
        L(F_NUMBER),
        L(F_REAL),
        L(F_BYTE),
        L(F_NBYTE),
        L(F_STRING),
        L(F_SHORT_STRING),
        L(F_CONST0),
        L(F_CONST1),
        L(F_AGGREGATE),
        L(F_AGGREGATE_ASSOC),
        L(F_BREAK_POINT),
        L(F_BRANCH_WHEN_ZERO),
        L(F_BRANCH_WHEN_NON_ZERO),
        L(F_BRANCH),
        L(F_BBRANCH_WHEN_ZERO),
        L(F_BBRANCH_WHEN_NON_ZERO),
        L(F_BBRANCH),
        L(F_BRANCH_NE),
        L(F_BRANCH_GE),
        L(F_BRANCH_LE),
        L(F_BRANCH_EQ),
        L(F_BBRANCH_LT),
        L(F_FOREACH),
        L(F_NEXT_FOREACH),
        L(F_EXIT_FOREACH),
        L(F_LOOP_COND_LOCAL),
        L(F_LOOP_COND_NUMBER),
        L(F_LOOP_INCR),
        L(F_WHILE_DEC),
        L(F_LOR),
        L(F_LAND),
        L(F_CATCH),
        L(F_END_CATCH),
        L(F_TIME_EXPRESSION),
        L(F_END_TIME_EXPRESSION),
        L(F_SWITCH),
        L(F_CALL),
        L(F_CALL_INHERITED),
        L(F_RETURN),
        L(F_RETURN_ZERO),
        L(F_EQ),
        L(F_NE),
        L(F_LE),
        L(F_LT),
        L(F_GE),
        L(F_GT),
        L(F_INC),
        L(F_DEC),
        L(F_PRE_INC),
        L(F_POST_INC),
        L(F_PRE_DEC),
        L(F_POST_DEC),
        L(F_TRANSFER_LOCAL),
        L(F_MAKE_REF),
        L(F_KILL_REFS),
        L(F_LOCAL),
        L(F_LOCAL_LVALUE),
        L(F_REF),
        L(F_REF_LVALUE),
        L(F_GLOBAL),
        L(F_GLOBAL_LVALUE),
        L(F_MEMBER),
        L(F_MEMBER_LVALUE),
        L(F_INDEX),
        L(F_INDEX_LVALUE),
        L(F_RINDEX),
        L(F_RINDEX_LVALUE),
        L(F_NN_RANGE),
        L(F_NN_RANGE_LVALUE),
        L(F_RN_RANGE),
        L(F_RN_RANGE_LVALUE),
        L(F_RR_RANGE),
        L(F_RR_RANGE_LVALUE),
        L(F_NR_RANGE),
        L(F_NR_RANGE_LVALUE),
        L(F_NE_RANGE),
        L(F_RE_RANGE),
        L(F_ADD_EQ),
        L(F_SUB_EQ),
        L(F_AND_EQ),
        L(F_OR_EQ),
        L(F_XOR_EQ),
        L(F_LSH_EQ),
        L(F_RSH_EQ),
        L(F_MULT_EQ),
        L(F_DIV_EQ),
        L(F_MOD_EQ),
        L(F_ASSIGN),
        L(F_VOID_ADD_EQ),
        L(F_VOID_ASSIGN),
        L(F_VOID_ASSIGN_LOCAL),
        L(F_ADD),
        L(F_SUBTRACT),
        L(F_MULTIPLY),
        L(F_DIVIDE),
        L(F_MOD),
        L(F_AND),
        L(F_OR),
        L(F_XOR),
        L(F_LSH),
        L(F_RSH),
        L(F_NOT),
        L(F_NEGATE),
        L(F_COMPL),
        L(F_FUNCTION_CONSTRUCTOR),
        L(F_SIMUL_EFUN),
        L(F_SSCANF),
        L(F_PARSE_COMMAND),
        L(F_NEW_CLASS),
        L(F_NEW_EMPTY_CLASS),
        L(F_EXPAND_VARARGS),
        // 120 .. 221
        E10,
        E10,
        E10,
        E10,
        E10,
        E10,
        E10,
        E10,
        E10,
        E10,
        E,
        E,
        // 222 .. 255
        B10,
        B10,
        B10,
        B,
        B,
        B,
        B,
    };
#undef L
#undef E
#undef E10
#undef B
#undef B10
    static_assert(sizeof dispatch / sizeof dispatch[0] == 256);
    // While a user traces execution every opcode goes through the trace
    // handler first: the table in use is switched, not tested per opcode.
    static void *const traced[256] = {
#define T4 &&trace_exec, &&trace_exec, &&trace_exec, &&trace_exec
#define T16 T4, T4, T4, T4
#define T64 T16, T16, T16, T16
        T64,
        T64,
        T64,
        T64,
#undef T4
#undef T16
#undef T64
    };

    // While the budget left is no larger than the run about to start, every
    // instruction is counted on its own, so that the budget runs out at the
    // very instruction it would without runs.
    static void *const counted[256] = {
#define C4 &&count_exec, &&count_exec, &&count_exec, &&count_exec
#define C16 C4, C4, C4, C4
#define C64 C16, C16, C16, C16
        C64,
        C64,
        C64,
        C64,
#undef C4
#undef C16
#undef C64
    };

    // Marks the frame this call was started for. When it returns, do_return leaves the C++
    // function; frames pushed by the loop itself lack the mark and simply go on in the caller's
    // code.
    csp->framekind |= FRAME_EXTERNAL;

    // Registers kept in locals; the globals are written back before every
    // call out of the loop (SYNC) and read again after it (LOAD).
    const unsigned char *ip = p;
    svalue_t *lsp = sp;
    svalue_t *lfp = fp;
    // Not stored anywhere else: it has to be worked out again whenever lfp, csp or the number of
    // locals changes.
    svalue_t *lbase = lfp + csp->num_local_variables; // first slot above the locals
    int32_t lcost = eval_cost;
    // The table used within a run. Anything other than dispatch also sends the start of the next
    // run through block_slow, where the choice is made again.
    void *const *dtab = dispatch;
    bool counting = false; // the budget is counted per instruction
    uintptr_t lruns = 0;   // runs_base of current_prog
    ring_entry_t *rp = ring_next;
    // Handlers that share code pass their operands to the common label through these variables,
    // since a goto carries none.
    int efun = 0, nargs = 0, nchecked = 0, str_idx = 0;
    bool variant = false;    // which of two instructions sharing a handler runs
    bool other_slow = false; // this call_other goes through the efun
    int push_left = 0;        // F_PUSH: items still to push
    unsigned push_idx = 0;    // F_PUSH: the operand of the item being pushed

    // A run is charged whole when it starts: the global budget, written back
    // in the middle of a run, gets back what has not run yet, and takes it
    // off again when read.
#define SYNC()                                                                                     \
    (pc = ip, sp = lsp,                                                                            \
     eval_cost = counting ? lcost : lcost + static_cast<int32_t>(run_value_before(ip) - 1),        \
     ring_next = rp)
// Takes off what is left of the run in progress. With a budget of 100 and a run value of 4, three
// instructions are prepaid and lcost becomes 97; SYNC adds the 3 back. With a budget of 3 the rest
// of the run is not covered, so instructions are counted singly.
#define LOAD_BUDGET()                                                                              \
    do {                                                                                           \
        int32_t v_ = static_cast<int32_t>(run_value_before(ip));                                   \
        if (eval_cost > v_ - 1 && !(counting && v_ == static_cast<int32_t>(RUN_TOO_LONG))) {       \
            lcost = eval_cost - (v_ - 1);                                                          \
            counting = false;                                                                      \
        } else {                                                                                   \
            lcost = eval_cost;                                                                     \
            counting = true;                                                                       \
        }                                                                                          \
        dtab = trace_users ? traced : counting ? counted : dispatch;                               \
    } while (0)
// Pointers into the stack that a handler worked out before this stay usable, but ip, lsp and lfp
// may all differ afterwards, since the call may have pushed, popped or jumped.
#define LOAD()                                                                                     \
    do {                                                                                           \
        ip = pc, lsp = sp, lfp = fp, rp = ring_next;                                               \
        lbase = lfp + csp->num_local_variables;                                                    \
        lruns = runs_base(current_prog);                                                           \
        LOAD_BUDGET();                                                                             \
    } while (0)
// Has to come before the first write. The globals are written back first, because stack_overflow
// leaves the loop and the error code works from sp and pc.
#define CHECK_PUSH(n)                                                                              \
    do {                                                                                           \
        if (UNLIKELY(lsp + (n) >= end_of_stack)) {                                                 \
            SYNC();                                                                                \
            stack_overflow();                                                                      \
        }                                                                                          \
    } while (0)
    // Signal handlers may lower the global budget (SIGUSR2); loops notice on
    // their backward branches.
#define POLL_BUDGET()                                                                              \
    ({                                                                                             \
        int32_t g_ = *static_cast<volatile int32_t *>(&eval_cost);                                 \
        if (UNLIKELY(g_ < lcost)) lcost = g_;                                                      \
    })
// The next instruction, when the one that ran may have left its run (a
// branch, a call, a return, an efun...): a run starts there. It is recorded
// in the ring and charged whole, unless the budget left is no larger than
// the run, the run is new, or a user traces: then block_slow decides.
// The load-time check of every program proves that the stack never drops
// into the frame's locals, and that every local, variable and string
// operand names one that exists: none of that is tested here.
#define DISPATCH_NOCHECK()                                                                         \
    do {                                                                                           \
        int op_ = *ip;                                                                             \
        int32_t n_ = static_cast<int32_t>(run_at(lruns, ip));                                      \
        if (UNLIKELY(lcost <= n_ || dtab != dispatch)) goto block_slow;                            \
        lcost -= n_;                                                                               \
        record_ring(rp, ip, lsp, lbase);                                                           \
        rp = next_ring_entry(rp);                                                                  \
        ip++;                                                                                      \
        goto *dispatch[op_];                                                                       \
    } while (0)
#define DISPATCH() DISPATCH_NOCHECK()
// The next instruction of the same run: charged and recorded already.
#define NEXT_NOCHECK()                                                                             \
    do {                                                                                           \
        int op_ = *ip++;                                                                           \
        goto *dtab[op_];                                                                           \
    } while (0)
#define NEXT() NEXT_NOCHECK()
// Runs the next instruction of the run, known to be `op`, without the
// indirect jump (while the budget is counted per instruction or a user
// traces, through the table).
#define FUSED(op, label)                                                                           \
    do {                                                                                           \
        ip++;                                                                                      \
        if (UNLIKELY(dtab != dispatch)) goto *dtab[op];                                            \
        goto label;                                                                                \
    } while (0)
#define LOCAL(a) (lfp + (a))
// Variables are numbered from the running program's own start within the object: number 2 of a
// program whose variables begin at 10 is slot 12.
#define GLOBAL(v) (&current_object->variables[(v) + variable_index_offset])
// Offsets count from the operand itself, not from the byte after it: an operand at 100 holding 10
// leads to 110. A branch not taken must therefore skip the two bytes on its own.
#define BRANCH_FWD() (ip += rd16(ip))
#define BRANCH_BACK() (ip -= rd16(ip), POLL_BUDGET())
// The wrapper for calls that may use or change the interpreter's globals. Without the write-back
// the callee would see an old sp and pc; without the reload the loop would go on with old
// registers.
#define OUT_OF_LINE(call)                                                                          \
    do {                                                                                           \
        SYNC();                                                                                    \
        call;                                                                                      \
        LOAD();                                                                                    \
    } while (0)
#define BOTH_NUMBERS() (lsp->type == T_NUMBER && lsp[-1].type == T_NUMBER)
// The left operand lies below the right one, and the result takes its slot. Nothing is released,
// so both must be numbers. expr sees the operands as a_ and b_.
#define BINARY_INT(expr)                                                                           \
    do {                                                                                           \
        int32_t a_ = lsp[-1].u.number, b_ = lsp->u.number;                                         \
        (void)a_;                                                                                  \
        (void)b_;                                                                                  \
        lsp--;                                                                                     \
        *lsp = num_value(expr);                                                                    \
    } while (0)

    lruns = runs_base(current_prog);
    LOAD_BUDGET();
    DISPATCH();

// Fills in the length of a run on its first visit and records the run, which the fast path left
// undone. A budget equal to the run is not enough: with 5 left and a run of 5, counting goes
// instruction by instruction, so the stop falls on the right one.
block_slow : {
    uint32_t n = run_at(lruns, ip);
    if (n == RUN_UNKNOWN) {
        fill_run(current_prog, ip);
        n = run_at(lruns, ip);
    }
    record_ring(rp, ip, lsp, lbase);
    rp = next_ring_entry(rp);
    if (n != RUN_TOO_LONG && lcost > static_cast<int32_t>(n)) {
        lcost -= n;
        counting = false;
    } else {
        counting = true;
    }
    dtab = trace_users ? traced : counting ? counted : dispatch;
    goto *dtab[*ip++];
}

// ip is past the opcode already, hence ip[-1]. The count goes down before the instruction runs, so
// the one that brings it to 0 does not run.
count_exec:
    if (UNLIKELY(--lcost <= 0)) goto out_of_budget;
    goto *dispatch[ip[-1]];

trace_exec:
    // The opcode is counted already (or counted here); trace it, then run it.
    if (counting && UNLIKELY(--lcost <= 0)) goto out_of_budget;
    SYNC();
    if (trace_test(TRACE_EXEC)) do_trace("Exec ", query_instr_name(ip[-1]), "\n");
    LOAD();
    // Goes straight to the real handler; through the table in use it would come back here.
    goto *dispatch[ip[-1]];

out_of_budget:
    SYNC();
    // A traced opcode is traced before the budget stops it.
    if (dtab == traced && trace_test(TRACE_EXEC))
        do_trace("Exec ", query_instr_name(ip[-1]), "\n");
    eval_budget_exhausted();

L_BAD:
    SYNC();
    fatal("Undefined instruction %s (%d)\n", query_instr_name(ip[-1]), ip[-1]);

    // ---- Efuns ----
L_EFUN:
    // For these efuns the opcode is itself the efun number, and they take exactly one argument.
    efun = ip[-1];
    nargs = 1;
    nchecked = 1;
    goto call_efun;
L_F_EFUN0:
    // The byte after the prefix is the efun's number less EFUN_PREFIX_BASE. This and the next
    // three differ only in how many arguments are passed and type-checked.
    efun = EFUN_PREFIX_BASE + *ip++;
    nargs = 0;
    nchecked = 0;
    goto call_efun;
L_F_EFUN1:
    efun = EFUN_PREFIX_BASE + *ip++;
    nargs = nchecked = 1;
    goto call_efun;
L_F_EFUN2:
    efun = EFUN_PREFIX_BASE + *ip++;
    nargs = nchecked = 2;
    goto call_efun;
L_F_EFUN3:
    efun = EFUN_PREFIX_BASE + *ip++;
    nargs = nchecked = 3;
    goto call_efun;
L_F_EFUNV:
    // The count byte comes first, then the efun byte. Arguments added by expanded arrays are
    // included and the counter is cleared, or the next call would count them again.
    nargs = *ip++ + num_varargs;
    num_varargs = 0;
    efun = EFUN_PREFIX_BASE + *ip++;
    // Guards the table lookup; a number that is too high is reported at call_efun, before nchecked
    // is used.
    if (efun <= EFUN_MAX) {
        nchecked = instrs[efun].min_arg;
        if (nchecked > nargs) nchecked = nargs;
    }
    goto call_efun;
call_efun : {
    // other_slow marks a call_other that the inline path has turned down. Without it the efun
    // would be sent back there for ever. It is cleared at once, so it holds for this one call.
    if (efun == F__CALL_OTHER && !other_slow && dtab != traced) goto call_other_inline;
    other_slow = false;
    if (UNLIKELY(efun > EFUN_MAX)) {
        SYNC();
        fatal("Undefined instruction %s (%d)\n", query_instr_name(efun), efun);
    }
    const instr_t *ins = &instrs[efun];
    // The table is consulted for the types of the first four arguments at most.
    if (nchecked > 4) nchecked = 4;
    svalue_t *first = lsp - nargs + 1;
    for (int i = 0; i < nchecked; i++) {
        if (UNLIKELY(!(first[i].type & ins->type[i]))) {
            SYNC();
            bad_argument(&first[i], ins->type[i], i + 1, efun);
        }
    }
    // Worked out before the call, which moves the stack pointer: the result must replace the first
    // argument, or nothing may remain if the efun has no value.
    svalue_t *expected = ins->ret_type == TYPE_NOVALUE ? first - 1 : first;
    efun_function_t fn = efun_dispatch[efun - EFUN_BASE];
    if (UNLIKELY(!fn)) {
        SYNC();
        fatal("Undefined instruction %s (%d)\n", query_instr_name(efun), efun);
    }
    st_num_arg = nargs;
    OUT_OF_LINE(fn());
    if (UNLIKELY(lsp != expected)) {
        SYNC();
        fatal("Bad stack after efun. Instruction %d, num arg %d\n", efun, nargs);
    }
    DISPATCH();
}

// call_other of a function the apply cache knows, in an object without
// shadows: the frame is made here, as apply_low would make it, and the
// body runs in this loop. Anything else is left to the efun.
call_other_inline : {
    // nargs includes the object and the function name, so two is the least. Each test up to the
    // frame leaves the stack as it was, so the slow path can still run the whole call.
    svalue_t *first = lsp - nargs + 1;
    if (nargs < 2 || first->type != T_OBJECT || first[1].type != T_STRING) goto call_other_slow;
    object_t *ob = first->u.ob;
    if ((ob->flags & (O_DESTRUCTED | O_SWAPPED)) || ob->shadowed()) goto call_other_slow;
    if (!current_object || (current_object->flags & O_DESTRUCTED)) goto call_other_slow;
    if (csp == &control_stack[CONTROL_STACK_SIZE - 1]) goto call_other_slow;
    const char *fun = first[1].u.string;
    program_t *prog;
    int fio, vio, table_index, want, nl;
    const unsigned char *code;
    uintptr_t runs;
    function_t *funp;
    // This site's last answer, while the apply cache still gives it.
    if (call_other_site_t *site = call_other_site_hit(ip, ob->prog, fun)) {
        apply_low_call_others++;
        apply_low_cache_hits++;
        const call_target_t *t = &site->target;
        funp = t->funp;
        prog = t->prog;
        fio = t->function_index_offset;
        vio = t->variable_index_offset;
        table_index = t->table_index;
        want = t->num_arg;
        nl = t->num_local;
        code = t->code;
        runs = t->runs;
    } else {
        funp = cached_apply_target(fun, ob, ORIGIN_CALL_OTHER, &prog, &fio, &vio);
        if (!funp || prog->program_size == 0) goto call_other_slow;
        // Inherited functions precede the program's own in function_flags but are absent from
        // function_table, hence last_inherited is added for the flags.
        table_index = static_cast<int>(funp - prog->function_table);
        if (prog->function_flags[prog->last_inherited + table_index] & FUNC_TRUE_VARARGS)
            goto call_other_slow;
        // A name held by the program stays at its address while the entry
        // lives; another string there later could read differently.
        if (fun == funp->name) remember_call_other_site(ip, ob->prog, fun, funp, prog, fio, vio);
        want = funp->num_arg;
        nl = funp->num_local;
        code = prog->program + funp->address;
        runs = runs_base(prog);
    }
    ob->time_of_ref = current_time;
    ob->flags &= ~O_RESET_STATE;
    note_apply_name(fun, (first[1].subtype & STRING_COUNTED) ? COUNTED_STRLEN(fun) : strlen(fun));
    // Surplus arguments are dropped, missing ones are undefined zeros.
    int n = nargs - 2;
    if (n > want) {
        // With five stack arguments, three are real ones; if the function wants two, one is
        // popped. The pop works on the global sp, so the registers are written back before and
        // read again after.
        SYNC();
        pop_n_elems(n - want);
        LOAD();
        n = want;
    }
    // Room for the missing arguments and the locals together, before the first of them is written.
    CHECK_PUSH(want - n + nl);
    for (; n < want; n++)
        *++lsp = const0u;
    for (int i = 0; i < nl; i++)
        *++lsp = const0u;
    // The frame is filled as F_CALL fills it; one inline function for both
    // made the compiler allocate the loop's registers worse (2% more work).
    control_stack_t *c = ++csp;
    // FRAME_CALL_OTHER tells do_return to remove the object and the name. Both stay on the stack
    // beneath the arguments during the call, so their references keep them alive.
    c->framekind = FRAME_FUNCTION | FRAME_OB_CHANGE | FRAME_CALL_OTHER;
    c->ob = current_object;
    c->prev_ob = previous_ob;
    c->prog = current_prog;
    // ip already stands behind the operands, so this is where the caller goes on after the return.
    c->pc = ip;
    c->fp = lfp;
    c->function_index_offset = function_index_offset;
    c->variable_index_offset = variable_index_offset;
    c->caller_type = caller_type;
    c->in_use_at_entry = stack_in_use_as_temporary;
    c->runs = lruns;
    c->num_local_variables = want + nl;
    c->fr.table_index = table_index;
    c->entry_time = frame_entry_time();
    funp->calls++;
    current_prog = prog;
    caller_type = ORIGIN_CALL_OTHER;
    function_index_offset = fio;
    variable_index_offset = vio;
    tracedepth++;
    // previous_ob must take the old current_object before the next line replaces it.
    previous_ob = current_object;
    current_object = ob;
    // The first argument is local 0. With two arguments and one local, lfp is two slots below the
    // top and lbase one slot above it.
    lfp = lsp - (want + nl) + 1;
    fp = lfp;
    lbase = lsp + 1;
    ip = code;
    lruns = runs;
    DISPATCH_NOCHECK();
}
call_other_slow:
    // Set only for the jump back; call_efun starts over with the unchanged stack.
    other_slow = true;
    goto call_efun;

    // ---- Pushes ----
L_F_POP:
    // The slot is given up before the release, so whatever runs during it sees a stack without the
    // value.
    lsp--;
    if (!drop_cheaply(lsp + 1)) OUT_OF_LINE(int_free_svalue(lsp + 1, "pop_stack"));
    NEXT();

L_F_PUSH : {
    // One count byte, then one byte per item: the top two bits give the kind (0 string, 1 number,
    // 2 global, 3 local), the rest the operand. So 0x45 pushes the number 5 and 0xC2 the local 2.
    // Room is checked once for all items.
    push_left = *ip++;
    CHECK_PUSH(push_left);
    // Two items, each a local or a number (the operands of most binary
    // operators and calls): pushed without a jump per item.
    if (push_left == 2 && (ip[0] & ip[1] & PUSH_NUMBER)) {
#define PUSH_LOCAL_OR_NUMBER(item)                                                                 \
    do {                                                                                           \
        unsigned it_ = (item);                                                                     \
        lsp++;                                                                                     \
        if (it_ & 0x80) {                                                                          \
            svalue_t *v_ = lfp + (it_ & PUSH_MASK);                                                \
            if (LIKELY(v_->type == T_NUMBER))                                                      \
                copy_slot(lsp, v_);                                                                \
            else                                                                                   \
                copy_variable(lsp, v_, "F_PUSH");                                                  \
        } else {                                                                                   \
            *lsp = num_value(static_cast<int32_t>(it_ & PUSH_MASK));                               \
        }                                                                                          \
    } while (0)
        // Both items have the number bit set, so bit 0x80 alone tells a local from a number.
        PUSH_LOCAL_OR_NUMBER(ip[0]);
        PUSH_LOCAL_OR_NUMBER(ip[1]);
#undef PUSH_LOCAL_OR_NUMBER
        ip += 2;
        NEXT_NOCHECK();
    }
    // Each item jumps to the code of its kind; the count ends the run.
    static void *const push_kind[4] = {&&push_string, &&push_number, &&push_global,
                                       &&push_local};
// The count is tested before it goes down, so a count of 0 reads no item byte and moves on to the
// next instruction.
#define NEXT_PUSH_ITEM()                                                                           \
    do {                                                                                           \
        if (push_left-- == 0) NEXT_NOCHECK();                                                  \
        push_idx = *ip & PUSH_MASK;                                                                \
        goto *push_kind[*ip++ >> 6];                                                               \
    } while (0)
    NEXT_PUSH_ITEM();
push_local : {
    svalue_t *v = lfp + push_idx;
    lsp++;
    if (LIKELY(v->type == T_NUMBER))
        copy_slot(lsp, v);
    else
        copy_variable(lsp, v, "F_PUSH");
    NEXT_PUSH_ITEM();
}
push_string:
    lsp++;
    *lsp = svalue_t{T_STRING, STRING_SHARED, 0, {.string = program_string(push_idx)}};
    NEXT_PUSH_ITEM();
push_number:
    lsp++;
    *lsp = num_value(static_cast<int32_t>(push_idx));
    NEXT_PUSH_ITEM();
push_global : {
    svalue_t *v = GLOBAL(static_cast<int>(push_idx));
    lsp++;
    copy_variable(lsp, v, "F_PUSH");
    NEXT_PUSH_ITEM();
}
#undef NEXT_PUSH_ITEM
}

L_F_SHORT_INT:
    CHECK_PUSH(1);
    lsp++;
    *lsp = num_value(rdi16(ip));
    ip += 2;
    NEXT_NOCHECK();
L_F_NUMBER:
    CHECK_PUSH(1);
    lsp++;
    *lsp = num_value(rd32(ip));
    ip += 4;
    NEXT_NOCHECK();
L_F_REAL:
    CHECK_PUSH(1);
    lsp++;
    *lsp = svalue_t{T_REAL, 0, 0, {.real = rdf32(ip)}};
    ip += 4;
    NEXT_NOCHECK();
L_F_BYTE:
    CHECK_PUSH(1);
    lsp++;
    *lsp = num_value(*ip++);
    NEXT_NOCHECK();
// The byte holds the magnitude: 5 pushes -5, and the range is 0 to -255.
L_F_NBYTE:
    CHECK_PUSH(1);
    lsp++;
    *lsp = num_value(-static_cast<int32_t>(*ip++));
    NEXT_NOCHECK();
// Differs from the short form only in the width of the index; both then share the push.
L_F_STRING:
    str_idx = rd16(ip);
    ip += 2;
    goto push_program_string;
L_F_SHORT_STRING:
    str_idx = *ip++;
push_program_string:
    CHECK_PUSH(1);
    lsp++;
    *lsp = svalue_t{T_STRING, STRING_SHARED, 0, {.string = program_string(str_idx)}};
    NEXT_NOCHECK();
L_F_CONST0:
    CHECK_PUSH(1);
    *++lsp = const0;
    NEXT_NOCHECK();
L_F_CONST1:
    CHECK_PUSH(1);
    *++lsp = const1;
    NEXT_NOCHECK();

L_F_AGGREGATE : {
    // Items that came from expanded arrays are on the stack as well, so they belong to the count.
    int n = rd16(ip) + num_varargs;
    ip += 2;
    num_varargs = 0;
    SYNC();
    array_t *a = allocate_empty_array(n);
    // The items move into the array bytewise and keep their references; the stack slots are then
    // dropped without a release. The write-back above is for an error in the allocation.
    if (n) memcpy(static_cast<void *>(a->item), lsp - n + 1, n * sizeof(svalue_t));
    lsp -= n;
    lsp++;
    *lsp = svalue_t{T_ARRAY, 0, 0, {.arr = a}};
    DISPATCH();
}
L_F_AGGREGATE_ASSOC : {
    // n counts stack slots, that is keys and values together. The slots are dropped below without
    // a release.
    int n = rd16(ip) + num_varargs;
    ip += 2;
    num_varargs = 0;
    SYNC();
    mapping_t *m = load_mapping_from_aggregate(lsp - n + 1, n);
    LOAD();
    lsp -= n;
    lsp++;
    *lsp = svalue_t{T_MAPPING, 0, 0, {.map = m}};
    DISPATCH();
}

L_F_BREAK_POINT:
    // At a statement boundary nothing may lie above the locals. Constructs that keep values there
    // on purpose raise stack_in_use_as_temporary, which turns the test off.
    if (UNLIKELY(!stack_in_use_as_temporary && lsp + 1 != lbase)) OUT_OF_LINE(break_point());
    NEXT();

    // ---- Branches ----
// A branch on the value popped from the stack: only the number 0 is zero.
#define TEST_BRANCH(on_zero, take, tag)                                                            \
    do {                                                                                           \
        bool zero_ = false;                                                                        \
        if (lsp->type == T_NUMBER) {                                                               \
            zero_ = lsp->u.number == 0;                                                            \
            lsp--;                                                                                 \
        } else {                                                                                   \
            lsp--;                                                                                 \
            if (lsp[1].type & FREE_MASK) OUT_OF_LINE(int_free_svalue(lsp + 1, tag));               \
        }                                                                                          \
        if (zero_ == (on_zero))                                                                    \
            take;                                                                                  \
        else                                                                                       \
            ip += 2;                                                                               \
        DISPATCH();                                                                                \
    } while (0)
L_F_BRANCH_WHEN_ZERO:
    // The value is popped whether or not the jump is taken, and released if it owns something. A
    // real 0.0 is not the number 0, so it counts as non-zero here.
    TEST_BRANCH(true, BRANCH_FWD(), "branch_when_zero");
L_F_BRANCH_WHEN_NON_ZERO:
    TEST_BRANCH(false, BRANCH_FWD(), "branch_when_non_zero");
L_F_BRANCH:
    BRANCH_FWD();
    DISPATCH_NOCHECK();
L_F_BBRANCH_WHEN_ZERO:
    TEST_BRANCH(true, BRANCH_BACK(), "bbranch_when_zero");
L_F_BBRANCH_WHEN_NON_ZERO:
    TEST_BRANCH(false, BRANCH_BACK(), "bbranch_when_non_zero");
#undef TEST_BRANCH
L_F_BBRANCH:
    BRANCH_BACK();
    DISPATCH_NOCHECK();

#define COMPARE_BRANCH(cmp, slow, take)                                                            \
    do {                                                                                           \
        int r_;                                                                                    \
        if (BOTH_NUMBERS()) {                                                                      \
            r_ = lsp[-1].u.number cmp lsp->u.number;                                               \
            lsp -= 2;                                                                              \
        } else {                                                                                   \
            OUT_OF_LINE(slow());                                                                   \
            r_ = lsp->u.number;                                                                    \
            lsp--;                                                                                 \
        }                                                                                          \
        if (r_) {                                                                                  \
            take;                                                                                  \
        } else {                                                                                   \
            ip += 2;                                                                              \
        }                                                                                          \
        DISPATCH();                                                                                \
    } while (0)
L_F_BRANCH_NE:
    // Pops both operands and tests the comparison at once. For other kinds the slow function
    // leaves its answer as a number on the stack, which is read and dropped.
    COMPARE_BRANCH(!=, f_ne, BRANCH_FWD());
L_F_BRANCH_GE:
    COMPARE_BRANCH(>=, f_ge, BRANCH_FWD());
L_F_BRANCH_LE:
    COMPARE_BRANCH(<=, f_le, BRANCH_FWD());
L_F_BRANCH_EQ:
    COMPARE_BRANCH(==, f_eq, BRANCH_FWD());
L_F_BBRANCH_LT:
    COMPARE_BRANCH(<, f_lt, BRANCH_BACK());
#undef COMPARE_BRANCH

    // ---- Loops ----
L_F_FOREACH:
    OUT_OF_LINE(f_foreach());
    DISPATCH();
L_F_NEXT_FOREACH:
    OUT_OF_LINE(f_next_foreach());
    // Each round passes here, so a budget lowered by a signal is noticed even in a loop without
    // other backward branches.
    POLL_BUDGET();
    DISPATCH();
L_F_EXIT_FOREACH:
    OUT_OF_LINE(f_exit_foreach());
    DISPATCH();

L_F_LOOP_COND_LOCAL : {
    // Four operand bytes: two local numbers and the offset back to the loop body. The locals are
    // read where they are; nothing is pushed.
    svalue_t *a = LOCAL(ip[0]), *b = LOCAL(ip[1]);
    int r;
    if (LIKELY(a->type == T_NUMBER && b->type == T_NUMBER))
        r = a->u.number < b->u.number;
    else
        OUT_OF_LINE(r = do_loop_cond_local(a, b));
    ip += 2;
    if (r)
        BRANCH_BACK();
    else
        ip += 2;
    DISPATCH_NOCHECK();
}
L_F_LOOP_COND_NUMBER : {
    svalue_t *a = LOCAL(ip[0]);
    // The operands are one byte for the local, four for the number and two for the offset, so ip
    // moves by 5 to reach the offset.
    int32_t n = rd32(ip + 1);
    int r;
    if (LIKELY(a->type == T_NUMBER))
        r = a->u.number < n;
    else
        OUT_OF_LINE(r = do_loop_cond_number(a, n));
    ip += 5;
    if (r)
        BRANCH_BACK();
    else
        ip += 2;
    DISPATCH_NOCHECK();
}
L_F_LOOP_INCR : {
    svalue_t *a = LOCAL(*ip++);
    if (LIKELY(a->type == T_NUMBER)) {
        *a = num_value(wrap_add(a->u.number, 1));
    } else if (a->type == T_REAL) {
        // Changed in place, since a real stays a real; the number above is written as a whole
        // slot.
        a->u.real += 1.0f;
    } else {
        SYNC();
        error("++ of non-numeric argument\n");
    }
    // A loop test right after runs at once.
    if (*ip == F_LOOP_COND_LOCAL) FUSED(F_LOOP_COND_LOCAL, L_F_LOOP_COND_LOCAL);
    if (*ip == F_LOOP_COND_NUMBER) FUSED(F_LOOP_COND_NUMBER, L_F_LOOP_COND_NUMBER);
    NEXT_NOCHECK();
}
L_F_WHILE_DEC : {
    // Tests the value from before the decrement: a local of 3 takes the branch at 3, 2 and 1, then
    // falls through at 0 and is left at -1.
    svalue_t *a = LOCAL(*ip++);
    int32_t old;
    if (LIKELY(a->type == T_NUMBER)) {
        old = a->u.number;
        *a = num_value(wrap_sub(old, 1));
    } else if (a->type == T_REAL) {
        old = float_to_int(a->u.real);
        a->u.real -= 1.0f;
    } else {
        SYNC();
        error("-- of non-numeric argument\n");
    }
    if (old)
        BRANCH_BACK();
    else
        ip += 2;
    DISPATCH_NOCHECK();
}

L_F_LOR:
    // A zero on the left is dropped and the right side is evaluated; any other value stays on the
    // stack as the result and the right side is skipped.
    if (lsp->type == T_NUMBER && lsp->u.number == 0) {
        lsp--;
        ip += 2;
    } else {
        BRANCH_FWD();
    }
    DISPATCH();
L_F_LAND:
    // The mirror image of F_LOR: here a zero stays as the result and ends the expression, and
    // another value is released before the right side runs.
    if (lsp->type == T_NUMBER && lsp->u.number == 0) {
        BRANCH_FWD();
    } else {
        lsp--;
        if (lsp[1].type & FREE_MASK) OUT_OF_LINE(int_free_svalue(lsp + 1, "F_LAND"));
        ip += 2;
    }
    DISPATCH();

    // ---- Catch and time ----
L_F_CATCH : {
    // Turns the relative operand into an offset from the start of the program: an operand at 200
    // that holds 50 gives 250. do_catch gets this as the end of the block and ip as its start.
    int end_offset = static_cast<int>(ip - current_prog->program) + rd16(ip);
    ip += 2;
    int returning;
    OUT_OF_LINE(returning = do_catch(ip, end_offset));
    // The block ran a return. Its value is on top of the stack, so the enclosing function now
    // returns with it, or the next catch outwards does.
    if (returning) goto do_return;
    DISPATCH();
}
L_F_END_CATCH:
    // This ends the nested loop that ran the block; the enclosing F_CATCH goes on from the
    // globals, so they must be up to date.
    SYNC();
    end_catch();
    return;

L_F_TIME_EXPRESSION : {
    CHECK_PUSH(2);
    long s, us;
    get_usec_clock(&s, &us);
    lsp++;
    *lsp = num_value(static_cast<int32_t>(s));
    lsp++;
    *lsp = num_value(static_cast<int32_t>(us));
    // The two start values stay on the stack while the timed expression runs, which F_BREAK_POINT
    // would otherwise take for a leftover.
    stack_in_use_as_temporary++;
    DISPATCH_NOCHECK();
}
L_F_END_TIME_EXPRESSION : {
    long s, us;
    get_usec_clock(&s, &us);
    // The timed expression must have left nothing behind, so the start time is on top. From 10 s
    // 900000 us to 12 s 100000 us the result is 2000000 + 100000 - 900000 = 1200000. Unsigned
    // arithmetic lets the negative microsecond part cancel out.
    uint32_t then_us = static_cast<uint32_t>(lsp->u.number);
    uint32_t then_s = static_cast<uint32_t>(lsp[-1].u.number);
    lsp--;
    *lsp = num_value(static_cast<int32_t>((static_cast<uint32_t>(s) - then_s) * 1000000u +
                                          static_cast<uint32_t>(us) - then_us));
    stack_in_use_as_temporary--;
    DISPATCH();
}

L_F_SWITCH:
    OUT_OF_LINE(f_switch());
    DISPATCH();

    // ---- Calls and returns ----
L_F_CALL : {
    // The operand counts from the running program's place in the object, so the sum is an index
    // into the object's own table. That table decides which definition is called.
    int index = rd16(ip) + function_index_offset;
    int n = ip[2] + num_varargs;
    num_varargs = 0;
    ip += 3;
    program_t *prog = current_object->prog;
    // The slot's target as worked out on its first call; the frame is made
    // here unless the call needs more than its arguments as they are.
    code_cache_t *cc = prog->code_cache;
    if (LIKELY(cc && static_cast<unsigned>(index) < cc->num_targets)) {
        const call_target_t *t = &cc->targets[index];
        if (LIKELY(t->plain && n == t->num_arg && csp != &control_stack[CONTROL_STACK_SIZE - 1])) {
            int nl = t->num_local;
            if (nl) {
                // Unlike call_other, no arguments are filled in or dropped here: the fast path
                // requires the exact number, so only the locals need room.
                CHECK_PUSH(nl);
                for (int i = 0; i < nl; i++)
                    *++lsp = const0u;
            }
            control_stack_t *c = ++csp;
            c->framekind = FRAME_FUNCTION;
            c->ob = current_object;
            c->prev_ob = previous_ob;
            c->prog = current_prog;
            // The return address; ip has passed the three operand bytes.
            c->pc = ip;
            c->fp = lfp;
            c->function_index_offset = function_index_offset;
            c->variable_index_offset = variable_index_offset;
            c->caller_type = caller_type;
            c->in_use_at_entry = stack_in_use_as_temporary;
            c->runs = lruns;
            c->num_local_variables = n + nl;
            c->fr.table_index = t->table_index;
            c->entry_time = frame_entry_time();
            t->funp->calls++;
            current_prog = t->prog;
            caller_type = ORIGIN_LOCAL;
            function_index_offset = t->function_index_offset;
            variable_index_offset = t->variable_index_offset;
            // The arguments pushed by the caller become the first locals where they lie; nothing
            // is copied.
            lfp = lsp - (n + nl) + 1;
            fp = lfp;
            lbase = lsp + 1;
            tracedepth++;
            if (UNLIKELY(dtab == traced)) {
                SYNC();
                if (trace_test(TRACE_CALL)) do_trace_call(t->funp);
                LOAD();
            }
            // Set only after the trace call above, because LOAD there reads ip back from pc, which
            // still points into the caller.
            ip = t->code;
            lruns = t->runs;
            DISPATCH_NOCHECK();
        }
    }
    if (UNLIKELY(index >= static_cast<int>(prog->last_inherited + prog->num_functions_defined))) {
        SYNC();
        fatal("Illegal function index\n");
    }
    // The slower way: for calls with another number of arguments, a full control stack, or a
    // target not marked plain. An alias leads to its real entry, whose flags are then the ones to
    // test.
    int flags = prog->function_flags[index];
    if (flags & FUNC_ALIAS) {
        index = flags & 0x7fff;
        flags = prog->function_flags[index];
    }
    if (UNLIKELY(flags & (FUNC_UNDEFINED | FUNC_PROTOTYPE))) {
        SYNC();
        error("Undefined function called: %s\n", function_name(prog, index));
    }
    SYNC();
    // Saves the caller's registers, so it must come before current_prog and the rest are changed.
    push_control_stack(FRAME_FUNCTION);
    csp->num_local_variables = n;
    current_prog = prog;
    caller_type = ORIGIN_LOCAL;
    function_t *funp = setup_new_frame(index);
    LOAD();
    if (UNLIKELY(current_prog->program_size == 0)) fatal("Null function pointer in jump_table.\n");
    // setup_new_frame may have set current_prog to the inherited program that holds the function;
    // the address is relative to that one.
    ip = current_prog->program + funp->address;
    DISPATCH();
}
L_F_CALL_INHERITED : {
    // Names the program directly: an entry of the running program's inherit list, then a function
    // index within that program. The object's own table is not consulted, so a redefinition there
    // has no effect.
    int inh = ip[0];
    int index = rd16(ip + 1);
    int n = ip[3] + num_varargs;
    num_varargs = 0;
    ip += 4;
    if (UNLIKELY(inh >= static_cast<int>(current_prog->num_inherited))) {
        SYNC();
        fatal("Illegal inherit index\n");
    }
    inherit_t *ih = &current_prog->inherit[inh];
    program_t *prog = ih->prog;
    if (UNLIKELY(index >= static_cast<int>(prog->last_inherited + prog->num_functions_defined))) {
        SYNC();
        fatal("Illegal function index\n");
    }
    int flags = prog->function_flags[index];
    // Only the flags follow the alias; the index goes to setup_inherited_frame as it is.
    if (flags & FUNC_ALIAS) flags = prog->function_flags[flags & 0x7fff];
    if (UNLIKELY(flags & (FUNC_UNDEFINED | FUNC_PROTOTYPE))) {
        SYNC();
        error("Undefined function called: %s\n", function_name(prog, index));
    }
    SYNC();
    push_control_stack(FRAME_FUNCTION);
    csp->num_local_variables = n;
    current_prog = prog;
    caller_type = ORIGIN_LOCAL;
    // Offsets add up, since the entry's are relative to the inheriting program: 10 for the running
    // program and 4 for the entry give 14. The frame pushed above holds the old values for the
    // return.
    function_index_offset += ih->function_index_offset;
    variable_index_offset += ih->variable_index_offset;
    function_t *funp = setup_inherited_frame(index);
    LOAD();
    if (UNLIKELY(current_prog->program_size == 0)) fatal("Null function pointer in jump_table.\n");
    ip = current_prog->program + funp->address;
    DISPATCH();
}
L_F_RETURN_ZERO:
    CHECK_PUSH(1);
    *++lsp = const0;
    goto do_return;
L_F_RETURN:
do_return : {
    // A return inside a catch block cannot unwind the function from this nested loop, so it only
    // ends the block and leaves the rest to F_CATCH.
    if (UNLIKELY((csp->framekind & FRAME_MASK) == FRAME_CATCH)) {
        SYNC();
        return_from_catch_frame();
        return;
    }
    control_stack_t *c = csp;
    int kind = c->framekind & ~FRAME_RETURNED_FROM_CATCH;
    // References made by this frame die with it.
    if (UNLIKELY(global_ref_list && global_ref_list->csp >= c)) OUT_OF_LINE(kill_refs_above(c - 1));
    // The result is set aside while the temporaries, locals and arguments are released from the
    // top down, then put in the slot of the first argument. So the caller finds one value in place
    // of all arguments. Without any locals, arguments or temporaries the loop does nothing.
    svalue_t rv;
    copy_slot(&rv, lsp);
    for (svalue_t *v = lsp - 1; v >= lfp; v--)
        if ((v->type & FREE_MASK) && !drop_cheaply(v)) int_free_svalue(v, "F_RETURN");
    copy_slot(lfp, &rv);
    lsp = lfp;
    if ((kind & FRAME_MASK) == FRAME_FUNCTION) {
        // Has to happen while current_prog is still the program that returns.
        tracedepth--;
        profile_frame(c, current_prog); // as pop_control_stack does
    }
    if (UNLIKELY(dtab == traced)) {
        SYNC();
        if (trace_test(TRACE_RETURN)) do_trace_return(sp);
    }
    current_object = c->ob;
    previous_ob = c->prev_ob;
    current_prog = c->prog;
    ip = c->pc;
    lfp = c->fp;
    fp = lfp;
    function_index_offset = c->function_index_offset;
    variable_index_offset = c->variable_index_offset;
    caller_type = c->caller_type;
    // The loops the function was inside of when it returned ended with it.
    stack_in_use_as_temporary = c->in_use_at_entry;
    lruns = c->runs;
    csp = c - 1;
    // The function was called from C++ code: the restored registers go to the globals, and the
    // result is at sp.
    if (kind & FRAME_EXTERNAL) {
        SYNC();
        return;
    }
    if (kind & FRAME_CALL_OTHER) {
        // call_other's result replaces the object and the name below it.
        copy_slot(&rv, lsp);
        // Object, name and result become one slot: lsp now points at the object with the name
        // above it. Both are released, then the saved result takes the object's place.
        lsp -= 2;
        if (!drop_cheaply(lsp + 1)) OUT_OF_LINE(int_free_svalue(lsp + 1, "call_other"));
        if (!drop_cheaply(lsp)) OUT_OF_LINE(int_free_svalue(lsp, "call_other"));
        copy_slot(lsp, &rv);
    }
    // csp is the caller's frame by now, so this counts the caller's locals.
    lbase = lfp + csp->num_local_variables;
    // A frame can carry no run table, shown by 0; it is then looked up for the restored program.
    if (UNLIKELY(!lruns)) lruns = runs_base(current_prog);
    DISPATCH();
}

// ---- Comparisons ----
#define COMPARE(cmp, slow)                                                                         \
    do {                                                                                           \
        if (BOTH_NUMBERS())                                                                        \
            BINARY_INT(a_ cmp b_);                                                                 \
        else                                                                                       \
            OUT_OF_LINE(slow());                                                                   \
        NEXT();                                                                                \
    } while (0)
L_F_EQ:
    // Leaves 1 or 0 as a number in the slot of the left operand.
    COMPARE(==, f_eq);
L_F_NE:
    COMPARE(!=, f_ne);
L_F_LE:
    COMPARE(<=, f_le);
L_F_LT:
    COMPARE(<, f_lt);
L_F_GE:
    COMPARE(>=, f_ge);
L_F_GT:
    COMPARE(>, f_gt);
#undef COMPARE

    // ---- Increments ----
#define INCDEC(opcode, delta, result)                                                              \
    do {                                                                                           \
        if (LIKELY(lsp->type == T_LVALUE && lsp->u.lvalue->type == T_NUMBER)) {                    \
            svalue_t *t_ = lsp->u.lvalue;                                                          \
            int32_t old_ = t_->u.number;                                                           \
            int32_t new_ = wrap_add(old_, (delta));                                                \
            (void)new_;                                                                            \
            *t_ = num_value(new_);                                                                 \
            result;                                                                                \
            release_lvalue_temporaries();                                                          \
        } else {                                                                                   \
            OUT_OF_LINE(incdec_slow(opcode));                                                      \
        }                                                                                          \
        NEXT();                                                                                \
    } while (0)
L_F_INC:
    // The statement form: the lvalue is dropped and no value remains. For a variable holding 7,
    // the prefix form leaves 8 and the postfix form 7. The lvalue's temporaries are released last,
    // since the target may lie in a value they keep alive.
    INCDEC(F_INC, 1, lsp--);
L_F_DEC:
    INCDEC(F_DEC, -1, lsp--);
L_F_PRE_INC:
    INCDEC(F_PRE_INC, 1, *lsp = num_value(new_));
L_F_POST_INC:
    INCDEC(F_POST_INC, 1, *lsp = num_value(old_));
L_F_PRE_DEC:
    INCDEC(F_PRE_DEC, -1, *lsp = num_value(new_));
L_F_POST_DEC:
    INCDEC(F_POST_DEC, -1, *lsp = num_value(old_));
#undef INCDEC

    // ---- Variables ----
L_F_TRANSFER_LOCAL : {
    svalue_t *v = LOCAL(*ip++);
    CHECK_PUSH(1);
    lsp++;
    if (v->type == T_OBJECT && (v->u.ob->flags & O_DESTRUCTED)) {
        // The local gives up its reference to the dead object, and the stack and the local both
        // get the undefined zero.
        OUT_OF_LINE(free_object(v->u.ob, "F_TRANSFER_LOCAL"));
        *v = const0u;
        *lsp = const0u;
        NEXT_NOCHECK();
    }
    *lsp = *v;
    // The marker for a moved value must not travel along with the copy, or the stack slot would
    // count as given away.
    lsp->type &= ~T_FREED;
    // The stack takes the reference. A local that held a counted value keeps
    // no pointer to it (the stack may free the block while traces and error
    // mappings still read the locals): it becomes the undefined zero,
    // marked as moved.
    if (v->type & (T_STRING | T_REFED)) {
        *v = const0u;
        v->type |= T_FREED;
    }
    NEXT_NOCHECK();
}
L_F_MAKE_REF : {
    int producer = *ip++;
    OUT_OF_LINE(f_make_ref(producer));
    DISPATCH();
}
L_F_KILL_REFS : {
    int n = *ip++;
    OUT_OF_LINE(kill_refs(n));
    DISPATCH();
}
L_F_LOCAL : {
    svalue_t *v = LOCAL(*ip++);
    CHECK_PUSH(1);
    lsp++;
    if (LIKELY(v->type == T_NUMBER))
        copy_slot(lsp, v);
    else
        copy_variable(lsp, v, "F_LOCAL");
    NEXT_NOCHECK();
}
L_F_LOCAL_LVALUE:
    CHECK_PUSH(1);
    lsp++;
    *lsp = svalue_t{T_LVALUE, 0, 0, {.lvalue = LOCAL(*ip++)}};
    NEXT_NOCHECK();
L_F_REF:
    variant = false;
    goto ref_common;
L_F_REF_LVALUE:
    variant = true;
ref_common : {
    // The local must hold a reference whose target is still alive. The target is used directly, so
    // a read yields the current value of the variable referred to.
    svalue_t *l = LOCAL(*ip++);
    svalue_t *target;
    if (UNLIKELY(l->type != T_REF || !(target = l->u.ref->lvalue) ||
                 target->type == T_LVALUE_BYTE)) {
        // Errors, dead references and characters.
        OUT_OF_LINE(variant ? push_ref_lvalue(l) : push_ref_value(l));
        DISPATCH();
    }
    CHECK_PUSH(1);
    lsp++;
    if (variant) {
        *lsp = svalue_t{T_LVALUE, 0, 0, {.lvalue = target}};
    } else {
        copy_variable(lsp, target, "F_REF");
    }
    DISPATCH();
}
L_F_GLOBAL : {
    svalue_t *v = GLOBAL(*ip++);
    CHECK_PUSH(1);
    lsp++;
    copy_variable(lsp, v, "F_GLOBAL");
    NEXT_NOCHECK();
}
L_F_GLOBAL_LVALUE:
    CHECK_PUSH(1);
    // Points into the variables of the current object, so an assignment through it changes the
    // object at once.
    lsp++;
    *lsp = svalue_t{T_LVALUE, 0, 0, {.lvalue = GLOBAL(*ip++)}};
    NEXT_NOCHECK();
L_F_MEMBER:
    variant = false;
    goto member_common;
L_F_MEMBER_LVALUE:
    variant = true;
member_common : {
    int m = *ip++;
    if (UNLIKELY(lsp->type != T_CLASS)) {
        SYNC();
        error("Tried to take a member of something that isn't a class.\n");
    }
    // An instance is laid out like an array, with the members as items by number.
    array_t *cls = lsp->u.arr;
    if (UNLIKELY(m >= static_cast<int>(cls->size))) {
        SYNC();
        error("Class has no corresponding member.\n");
    }
    svalue_t *e = &cls->item[m];
    if (variant) {
        // A plain copy of the slot that takes no reference of its own. The count is settled just
        // below, where the last reference is parked so that e stays valid.
        lv_owner = *lsp;
        SYNC();
        drop_container_for_lvalue(lsp);
        *lsp = svalue_t{T_LVALUE, 0, 0, {.lvalue = e}};
        DISPATCH();
    }
    svalue_t tmp;
    // The member is copied first, because releasing the instance may free it together with its
    // items.
    copy_variable(&tmp, e, "F_MEMBER");
    OUT_OF_LINE(free_class(cls));
    *lsp = tmp;
    DISPATCH();
}

    // ---- Indexing and ranges ----
L_F_INDEX:
    if (lsp->type == T_ARRAY && lsp[-1].type == T_NUMBER) {
        array_t *arr = lsp->u.arr;
        // As unsigned, -1 becomes 4294967295 and fails the same test as an index that is too
        // large. Both then go to f_index, which raises the fitting error.
        uint32_t i = static_cast<uint32_t>(lsp[-1].u.number);
        if (LIKELY(i < arr->size)) {
            lsp--;
            // The element overwrites the index, a number that needs no release. It is copied
            // before the array's count goes down, since this may be the last reference.
            copy_variable(lsp, &arr->item[i], "F_INDEX");
            if (arr->ref > 1)
                arr->ref--;
            else
                OUT_OF_LINE(free_array(arr));
            NEXT();
        }
    }
    OUT_OF_LINE(f_index());
    NEXT();
L_F_RINDEX:
    OUT_OF_LINE(f_rindex());
    DISPATCH();
L_F_INDEX_LVALUE:
    OUT_OF_LINE(push_indexed_lvalue(0));
    DISPATCH();
L_F_RINDEX_LVALUE:
    OUT_OF_LINE(push_indexed_lvalue(1));
    DISPATCH();
L_F_NN_RANGE:
    // In the range codes 0x10 means that the start counts from the end of the value and 0x01 that
    // the end does. The lvalue forms pass the same codes to push_lvalue_range.
    OUT_OF_LINE(f_range(0x00));
    DISPATCH();
L_F_NN_RANGE_LVALUE:
    OUT_OF_LINE(push_lvalue_range(0x00));
    DISPATCH();
L_F_RN_RANGE:
    OUT_OF_LINE(f_range(0x10));
    DISPATCH();
L_F_RN_RANGE_LVALUE:
    OUT_OF_LINE(push_lvalue_range(0x10));
    DISPATCH();
L_F_RR_RANGE:
    OUT_OF_LINE(f_range(0x11));
    DISPATCH();
L_F_RR_RANGE_LVALUE:
    OUT_OF_LINE(push_lvalue_range(0x11));
    DISPATCH();
L_F_NR_RANGE:
    OUT_OF_LINE(f_range(0x01));
    DISPATCH();
L_F_NR_RANGE_LVALUE:
    OUT_OF_LINE(push_lvalue_range(0x01));
    DISPATCH();
L_F_NE_RANGE:
    // With an open end, 1 says that the start counts from the end of the value.
    OUT_OF_LINE(f_extract_range(0));
    DISPATCH();
L_F_RE_RANGE:
    OUT_OF_LINE(f_extract_range(1));
    DISPATCH();

    // ---- Compound assignments ----
L_F_ADD_EQ:
    variant = false;
    goto add_eq_common;
L_F_VOID_ADD_EQ:
    variant = true;
add_eq_common:
    // The lvalue is on top and the right side below it. The expression form leaves the new value
    // in the slot of the right side; the void form removes both.
    if (LIKELY(lsp->type == T_LVALUE && lsp->u.lvalue->type == T_NUMBER &&
               lsp[-1].type == T_NUMBER)) {
        svalue_t *t = lsp->u.lvalue;
        *t = num_value(wrap_add(t->u.number, lsp[-1].u.number));
        if (variant) {
            lsp -= 2;
        } else {
            lsp--;
            *lsp = *t;
        }
        release_lvalue_temporaries();
        NEXT();
    }
    if (variant && lsp->type == T_LVALUE && lsp[-1].type == T_STRING) {
        // string += string, the string private to the variable: it grows
        // in place, as append_to_string would grow it.
        svalue_t *t = lsp->u.lvalue, *b = lsp - 1;
        // A count of 1 also rules out s += s, where the stack holds a second reference: growing
        // the block could move the text that is still to be read.
        if (t->type == T_STRING && t->subtype == STRING_MALLOC && COUNTED_REF(t->u.string) == 1) {
            size_t head = COUNTED_STRLEN(t->u.string);
            size_t tail =
                (b->subtype & STRING_COUNTED) ? COUNTED_STRLEN(b->u.string) : strlen(b->u.string);
            // A result over the limit is not built here; f_add_eq gets it with the stack
            // unchanged.
            if (head + tail <= static_cast<size_t>(max_string_length)) {
                SYNC();
                char *text = extend_string(const_cast<char *>(t->u.string), head + tail);
                memcpy(text + head, b->u.string, tail);
                text[head + tail] = '\0';
                // extend_string may return another address, so the variable is pointed at the new
                // text.
                t->u.string = text;
                lsp -= 2;
                if (!drop_string_cheaply(b)) OUT_OF_LINE(int_free_svalue(b, "F_VOID_ADD_EQ"));
                release_lvalue_temporaries();
                NEXT();
            }
        }
    }
    OUT_OF_LINE(f_add_eq(variant));
    NEXT();
L_F_SUB_EQ:
    if (LIKELY(lsp->type == T_LVALUE && lsp->u.lvalue->type == T_NUMBER &&
               lsp[-1].type == T_NUMBER)) {
        // Works like the expression form of F_ADD_EQ: the new value stays on the stack in place of
        // the right side.
        svalue_t *t = lsp->u.lvalue;
        *t = num_value(wrap_sub(t->u.number, lsp[-1].u.number));
        lsp--;
        *lsp = *t;
        release_lvalue_temporaries();
        NEXT();
    }
    OUT_OF_LINE(f_sub_eq());
    NEXT();
L_F_AND_EQ:
    OUT_OF_LINE(f_and_eq());
    NEXT();
L_F_OR_EQ:
    OUT_OF_LINE(f_or_eq());
    NEXT();
L_F_XOR_EQ:
    OUT_OF_LINE(f_xor_eq());
    NEXT();
L_F_LSH_EQ:
    OUT_OF_LINE(f_lsh_eq());
    NEXT();
L_F_RSH_EQ:
    OUT_OF_LINE(f_rsh_eq());
    NEXT();
L_F_MULT_EQ:
    OUT_OF_LINE(f_mult_eq());
    NEXT();
L_F_DIV_EQ:
    OUT_OF_LINE(f_div_eq());
    NEXT();
L_F_MOD_EQ:
    OUT_OF_LINE(f_mod_eq());
    NEXT();

    // ---- Assignments ----
L_F_ASSIGN : {
    if (UNLIKELY(lsp->type != T_LVALUE)) {
        SYNC();
        fatal("Bad argument to F_ASSIGN\n");
    }
    svalue_t *t = lsp->u.lvalue;
    lsp--;
    // Neither numbers nor reals own anything, so the slot can be overwritten. In the other cases
    // the old value has to be released and the new one copied, since the value also stays on the
    // stack as the result of the expression.
    if (LIKELY((t->type == T_NUMBER || t->type == T_REAL) &&
               (lsp->type == T_NUMBER || lsp->type == T_REAL)))
        *t = *lsp;
    else if (t->type & (T_LVALUE_BYTE | T_LVALUE_RANGE))
        OUT_OF_LINE(assign_to_lvalue(t, lsp));
    else
        OUT_OF_LINE(assign_svalue(t, lsp));
    release_lvalue_temporaries();
    NEXT();
}
L_F_VOID_ASSIGN : {
    if (UNLIKELY(lsp->type != T_LVALUE)) {
        SYNC();
        fatal("Bad argument to F_VOID_ASSIGN\n");
    }
    svalue_t *t = lsp->u.lvalue;
    svalue_t *b = --lsp;
    // There is no value to store: the slot is dropped and the target keeps what it had.
    if (UNLIKELY(b->type == T_INVALID)) {
        lsp--;
    } else if (LIKELY(!(t->type & (T_LVALUE_BYTE | T_LVALUE_RANGE)))) {
        lsp--;
        // The target's old value goes first. The new one then moves from its stack slot with its
        // reference, so no count goes up.
        if (t->type & FREE_MASK) OUT_OF_LINE(int_free_svalue(t, "F_VOID_ASSIGN"));
        *t = *b;
    } else {
        // The value stays on the stack until it has been stored.
        OUT_OF_LINE(move_to_lvalue(t, b));
        lsp = b - 1;
    }
    release_lvalue_temporaries();
    NEXT();
}
L_F_VOID_ASSIGN_LOCAL : {
    svalue_t *v = LOCAL(*ip++);
    lsp--;
    // As in F_VOID_ASSIGN, an invalid value leaves the variable unchanged.
    if (UNLIKELY(lsp[1].type == T_INVALID)) NEXT();
    if (!drop_cheaply(v)) OUT_OF_LINE(int_free_svalue(v, "F_VOID_ASSIGN_LOCAL"));
    // The value moves from the dropped stack slot into the local, together with its reference.
    copy_slot(v, &lsp[1]);
    NEXT();
}

    // ---- Arithmetic ----
L_F_ADD:
    if (LIKELY(BOTH_NUMBERS()))
        BINARY_INT(wrap_add(a_, b_));
    else
        OUT_OF_LINE(f_add());
    NEXT();
L_F_SUBTRACT:
    if (LIKELY(BOTH_NUMBERS()))
        BINARY_INT(wrap_sub(a_, b_));
    else
        OUT_OF_LINE(f_subtract());
    NEXT();
L_F_MULTIPLY:
    if (LIKELY(BOTH_NUMBERS()))
        BINARY_INT(wrap_mul(a_, b_));
    else
        OUT_OF_LINE(f_multiply());
    NEXT();
L_F_DIVIDE:
    if (LIKELY(BOTH_NUMBERS())) {
        // Must be tested before the division, which would stop the whole process. Quotients are
        // cut towards zero: -7 / 2 gives -3.
        if (UNLIKELY(lsp->u.number == 0)) {
            SYNC();
            error("Division by zero\n");
        }
        // The smallest number divided by -1 wraps to itself.
        BINARY_INT(b_ == -1 ? wrap_sub(0, a_) : a_ / b_);
    } else {
        OUT_OF_LINE(f_divide());
    }
    NEXT();
L_F_MOD:
    if (LIKELY(BOTH_NUMBERS())) {
        if (UNLIKELY(lsp->u.number == 0)) {
            SYNC();
            error("Modulus by zero.\n");
        }
        // A division by -1 leaves no remainder, and computing it for the smallest number would
        // overflow. The sign follows the left side: -7 % 3 gives -1.
        BINARY_INT(b_ == -1 ? 0 : a_ % b_);
    } else {
        OUT_OF_LINE(f_mod());
    }
    NEXT();
L_F_AND:
    if (LIKELY(BOTH_NUMBERS()))
        BINARY_INT(a_ & b_);
    else
        OUT_OF_LINE(f_and());
    NEXT();
L_F_OR:
    if (LIKELY(BOTH_NUMBERS()))
        BINARY_INT(a_ | b_);
    else
        OUT_OF_LINE(f_or());
    NEXT();
L_F_XOR:
    if (LIKELY(BOTH_NUMBERS()))
        BINARY_INT(a_ ^ b_);
    else
        OUT_OF_LINE(f_xor());
    NEXT();
L_F_LSH:
    // Only the low five bits of the count are used, as a shift of 32 or more is undefined: a count
    // of 33 shifts by 1. The unsigned type lets bits move through the sign.
    if (LIKELY(BOTH_NUMBERS()))
        BINARY_INT(static_cast<int32_t>(static_cast<uint32_t>(a_) << (b_ & 31)));
    else
        OUT_OF_LINE(f_lsh());
    NEXT();
L_F_RSH:
    // The sign is kept: -8 shifted by 1 gives -4. The count is cut to 0..31 in the same way.
    if (LIKELY(BOTH_NUMBERS()))
        BINARY_INT(a_ >> (b_ & 31));
    else
        OUT_OF_LINE(f_rsh());
    NEXT();
L_F_NOT:
    if (LIKELY(lsp->type == T_NUMBER)) {
        *lsp = num_value(lsp->u.number == 0);
    } else {
        OUT_OF_LINE(f_not());
    }
    NEXT_NOCHECK();
L_F_NEGATE:
    // The smallest number has no positive counterpart and wraps to itself.
    if (LIKELY(lsp->type == T_NUMBER)) {
        *lsp = num_value(wrap_sub(0, lsp->u.number));
    } else {
        OUT_OF_LINE(f_negate());
    }
    NEXT_NOCHECK();
L_F_COMPL:
    if (LIKELY(lsp->type == T_NUMBER)) {
        *lsp = num_value(~lsp->u.number);
    } else {
        OUT_OF_LINE(f_compl());
    }
    NEXT_NOCHECK();

    // ---- Function pointers, simul_efuns, classes, sscanf ----
L_F_FUNCTION_CONSTRUCTOR:
    // The constructor reads its operands from pc and moves pc past a functional's body, so the
    // loop resumes behind that code.
    OUT_OF_LINE(f_function_constructor());
    DISPATCH();
L_F_SIMUL_EFUN : {
    // The index is passed on as it is, without function_index_offset, because it does not refer to
    // the current object's functions.
    int index = rd16(ip);
    int n = ip[2] + num_varargs;
    num_varargs = 0;
    ip += 3;
    OUT_OF_LINE(call_simul_efun(index, n));
    DISPATCH();
}
L_F_SSCANF:
    OUT_OF_LINE(f_sscanf());
    DISPATCH();
L_F_PARSE_COMMAND:
    OUT_OF_LINE(f_parse_command());
    DISPATCH();
L_F_NEW_CLASS:
    variant = true;
    goto new_class_common;
L_F_NEW_EMPTY_CLASS:
    variant = false;
new_class_common : {
    int idx = *ip++;
    // The class number has a meaning only in the running program, whose table is read below.
    if (UNLIKELY(idx >= static_cast<int>(current_prog->num_classes))) {
        SYNC();
        fatal("Illegal class index %d\n", idx);
    }
    array_t *cls;
    OUT_OF_LINE(cls = allocate_class(&current_prog->classes[idx], variant));
    CHECK_PUSH(1);
    lsp++;
    *lsp = svalue_t{T_CLASS, 0, 0, {.arr = cls}};
    DISPATCH();
}
L_F_EXPAND_VARARGS : {
    // Runs before the instruction that uses the arguments, which finds the change in their number
    // in num_varargs.
    int depth = *ip++;
    OUT_OF_LINE(do_expand_varargs(depth));
    DISPATCH();
}

#undef SYNC
#undef LOAD
#undef CHECK_PUSH
#undef POLL_BUDGET
#undef DISPATCH
#undef DISPATCH_NOCHECK
#undef NEXT
#undef NEXT_NOCHECK
#undef LOAD_BUDGET
#undef LOCAL
#undef GLOBAL
#undef BRANCH_FWD
#undef BRANCH_BACK
#undef OUT_OF_LINE
#undef BOTH_NUMBERS
#undef BINARY_INT
}
