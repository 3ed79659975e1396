// The switch instruction: the key from the stack, then its case found in a
// direct table or by binary search over sorted rows with ranges.
#include <cstdint>
#include <cstring>

#include "driver/errors.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/pending_bytecode.h"
#include "interpreter/stralloc.h"
#include "interpreter/value_stack.h"

namespace {

inline uint16_t rd16(const unsigned char *p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
inline int32_t rd32(const unsigned char *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

constexpr int ROW = 6; // {i32 key, u16 offset}

// A shared string's key in the tables: its address as a 32-bit number, as
// the tables store it.
inline int32_t string_key(const char *s) {
    return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s)));
}

// The case offset for `key` among `rows` sorted rows, or 0 for the default.
// A row with offset 1 starts a range whose end row follows it.
int search_rows(const unsigned char *table, int rows, int32_t key) {
    int lo = 0, hi = rows - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int32_t k = rd32(table + mid * ROW);
        if (k == key) {
            int off = rd16(table + mid * ROW + 4);
            if (off == 1 && mid + 1 < rows) off = rd16(table + (mid + 1) * ROW + 4);
            return off == 1 ? 0 : off;
        }
        if (key < k)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    // Not a row key: lo is the first row above the key. Inside a range when
    // the row below starts one (its end is then the row above).
    if (lo > 0 && lo < rows && rd16(table + (lo - 1) * ROW + 4) == 1) return rd16(table + lo * ROW + 4);
    return 0;
}

} // namespace

void f_switch() {
    const unsigned char *P = pc;
    int type = P[0];
    const unsigned char *table = P + rd16(P + 1);
    const unsigned char *end = P + rd16(P + 3);
    int default_off = rd16(P + 5);
    bool numeric = (type & 0xF0) == 0xF0;
    int kind = numeric ? (type & 0x0F) : (type >> 4);
    if (kind > SWITCH_DIRECT || (kind == SWITCH_DIRECT && !numeric) || end < table)
        fatal("unsupported switch table format.\n");

    int32_t key;
    if (numeric) {
        if (sp->type != T_NUMBER) bad_argument(sp, T_NUMBER, 1, F_SWITCH);
        key = sp->u.number;
        sp--;
    } else if (sp->type == T_NUMBER && sp->u.number == 0) {
        key = 0;
        sp--;
    } else if (sp->type == T_STRING) {
        // The program holds its case strings, so the address stays valid
        // once the stack's reference is gone.
        const char *s = sp->subtype == STRING_SHARED ? sp->u.string : findstring(sp->u.string);
        pop_stack();
        if (!s) {
            pc = P + default_off;
            return;
        }
        key = string_key(s);
    } else {
        bad_argument(sp, T_STRING, 1, F_SWITCH);
    }

    int off = 0;
    if (kind == SWITCH_DIRECT) {
        if (end - table >= 4) {
            int entries = static_cast<int>((end - table - 4) / 2);
            int64_t d = static_cast<int64_t>(key) - rd32(end - 4);
            if (d >= 0 && d < entries) off = rd16(table + 2 * d);
        }
    } else {
        int rows = static_cast<int>((end - table) / ROW);
        if (rows > 0) off = search_rows(table, rows, key);
    }
    pc = P + (off ? off : default_off);
}
