// The switch instruction: the key from the stack, then its case through the
// table lookups of the bytecode format.
#include <cstdint>

#include "base/errors.h"
#include "interpreter/bytecode.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

void f_switch() {
    const unsigned char *P = pc; // the type byte
    if (!switch_has_string_keys(P[0])) {
        if (sp->type != T_NUMBER) bad_argument(sp, T_NUMBER, 1, F_SWITCH);
        int32_t key = sp->u.number;
        sp--;
        pc = P + switch_lookup_int(P, key);
        return;
    }
    uintptr_t key;
    if (sp->type == T_NUMBER && sp->u.number == 0) {
        key = 0;
        sp--;
    } else if (sp->type == T_STRING) {
        // The program holds its case strings, so the address stays valid once
        // the stack's reference is gone. A text that no one ever shared
        // cannot be a case label.
        const char *s = sp->subtype == STRING_SHARED ? sp->u.string : findstring(sp->u.string);
        pop_stack();
        if (!s) {
            pc = P + read_switch_operands(P).deflt;
            return;
        }
        key = reinterpret_cast<uintptr_t>(s);
    } else {
        bad_argument(sp, T_STRING, 1, F_SWITCH);
    }
    pc = P + switch_lookup_string(P, key);
}
