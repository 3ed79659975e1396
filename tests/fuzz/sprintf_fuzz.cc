// Fuzz target for the sprintf engine: the input is a format string, then a
// NUL and one byte per argument choosing it from a pool of values (numbers
// for "*", texts for columns and tables, containers, a self-referencing
// array). Every run must end in a result or a run-time error, leave no
// formatting state or stack slot behind, and never pass 65535 characters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/efun_table.h"
#include "base/config.h"
#include "base/xalloc.h"
#include "efuns/sprintf.h"
#include "values/array.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

constexpr int MAX_ARGS = 12;

svalue_t number(int32_t n) {
    svalue_t v{};
    v.type = T_NUMBER;
    v.u.number = n;
    return v;
}

svalue_t text(const char *s) {
    svalue_t v{};
    v.type = T_STRING;
    v.subtype = STRING_SHARED;
    v.u.string = make_shared_string(s);
    return v;
}

svalue_t array_of(std::initializer_list<svalue_t> items) {
    array_t *a = allocate_array(int(items.size()));
    int i = 0;
    for (svalue_t v : items)
        a->item[i++] = v;
    svalue_t v{};
    v.type = T_ARRAY;
    v.u.arr = a;
    return v;
}

// The pool, made once; the runs take counted copies.
svalue_t pool[32];
int pool_size;

void add(svalue_t v) {
    pool[pool_size++] = v;
}

void make_pool() {
    for (int32_t n : {0, 1, 2, 5, 42, -1, -3, 20, 70000, INT32_MIN})
        add(number(n));
    svalue_t f{};
    f.type = T_REAL;
    f.u.real = 1.5f;
    add(f);
    f.u.real = -3.4e38f;
    add(f);
    add(text(""));
    add(text("abc def ghi"));
    add(text("a\nb\nc\nd\ne\n"));
    add(text("\n\n x\n"));
    std::string words;
    for (int i = 0; i < 60; i++)
        words += "word" + std::to_string(i) + (i % 7 == 6 ? "\n" : " ");
    add(text(words.c_str()));
    add(array_of({number(1), number(2), number(3)}));
    add(array_of({text("x"), text("y\nz")}));
    add(array_of({}));
    mapping_t *m = allocate_mapping(2);
    svalue_t key = text("k");
    *find_for_insert(m, &key, 1) = array_of({number(7)});
    free_svalue(&key, "fuzz");
    svalue_t mv{};
    mv.type = T_MAPPING;
    mv.u.map = m;
    add(mv);
    // An array of 40 slots that all hold the array itself.
    svalue_t self = array_of({});
    self.u.arr = allocate_array(40);
    for (int i = 0; i < 40; i++) {
        self.u.arr->item[i] = self;
        self.u.arr->ref++;
    }
    add(self);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = false;
    if (!started) {
        config_int[CFG_HASH_TABLE_SIZE - BASE_CONFIG_INT] = 1024;
        config_int[CFG_MAX_MAPPING_SIZE - BASE_CONFIG_INT] = 15000;
        init_strings();
        init_constant_values();
        init_instrs();
        max_array_size = 15000;
        max_string_length = 200000;
        make_pool();
        started = true;
    }
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
    std::string format(reinterpret_cast<const char *>(data), nul ? size_t(nul - data) : size);
    svalue_t args[MAX_ARGS];
    int argc = 0;
    if (nul)
        for (const uint8_t *p = nul + 1; p < data + size && argc < MAX_ARGS; p++)
            assign_svalue_no_free(&args[argc++], &pool[*p % pool_size]);

    svalue_t *base = sp;
    char *result = nullptr;
    try {
        result = string_print_formatted(format.c_str(), argc, args);
    } catch (const error_unwind &) {
        pop_n_elems(int(sp - base)); // what unwinding does: the state goes with it
        too_deep_error = max_eval_error = 0;
    }
    if (sp != base || sprintf_state) {
        fprintf(stderr, "sprintf left %d stack slots or a state behind\n", int(sp - base));
        abort();
    }
    if (result) {
        if (COUNTED_STRLEN(result) > uint32_t(OUTBUF_MAX) || strlen(result) > size_t(OUTBUF_MAX)) {
            fprintf(stderr, "sprintf made %zu characters\n", strlen(result));
            abort();
        }
        free_malloc_string(result);
    }
    for (int i = 0; i < argc; i++)
        free_svalue(&args[i], "fuzz");
    return 0;
}
