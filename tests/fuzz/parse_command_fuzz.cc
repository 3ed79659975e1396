// Fuzz target for parse_command: the first byte chooses the number of
// variables (its low three bits), whether the candidates come as an array
// or as a bag's deep inventory, and which candidates misbehave while asked
// for their nouns (one raises an error, one destructs itself, one destructs
// another, one calls parse_command again). Then come the pattern, a zero
// byte and the command. The world is a master with global words and fresh
// clones of one thing program declaring nouns, plurals and adjectives.
//
// A run must end in a result or a run-time error. After a result the
// stack holds exactly it and the slots, each slot T_INVALID or a value of
// a kind a directive makes (a string, a number, an object, or an array of
// a number and objects or 0). Once the clones are gone every array of the
// run is released again (shared strings may stay behind in the caches).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/efun_table.h"
#include "compiler/ident_table.h"
#include "compiler/symbols.h"
#include "driver/backend.h"
#include "driver/command_giver.h"
#include "driver/destruct.h"
#include "driver/load_object.h"
#include "driver/master.h"
#include "driver/object_table.h"
#include "driver/protected_call.h"
#include "interpreter/apply.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/upcalls.h"
#include "tests/fuzz/fuzz_setup.h"
#include "values/array.h"
#include "values/object.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

const char master_source[] = R"(
mixed parse_command_id_list() { return ({ "thing" }); }
mixed parse_command_plural_id_list() { return ({ "things" }); }
mixed parse_command_adjective_id_list() { return ({ "the", "a" }); }
mixed parse_command_prepos_list() { return ({ "in front of", "in", "on", 5, "" }); }
mixed parse_command_all_word() { return "all"; }
)";

const char thing_source[] = R"(
mixed nouns, plurals, adjectives;
string trick;
object other;
void setup(mixed n, mixed p, mixed a, int living) {
    nouns = n;
    plurals = p;
    adjectives = a;
    if (living) {
        enable_commands();
        set_living_name(n[0]);
    }
}
void set_trick(string t, object o) { trick = t; other = o; }
void move(object to) { move_object(to); }
mixed parse_command_plural_id_list() { return plurals; }
mixed parse_command_id_list() {
    mixed v;
    switch (trick) {
    case "error": error("no nouns\n");
    case "destruct": destruct(this_object()); break;
    case "destruct other": if (other) destruct(other); break;
    case "nested": parse_command("get the sword", ({ other }), "'get' %i", v); break;
    }
    return nouns;
}
mixed parse_command_adjective_id_list() { return adjectives; }
)";

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "parse_command: %s\n", what);
        abort();
    }
}

void write_source(const char *name, const char *text) {
    FILE *f = fopen(name, "w");
    if (!f) abort();
    fputs(text, f);
    fclose(f);
}

void start_driver() {
    fuzz_start();
    config_int[CFG_OBJECT_TABLE_SIZE - BASE_CONFIG_INT] = 64;
    config_int[CFG_INHERIT_CHAIN_SIZE - BASE_CONFIG_INT] = 4;
    init_identifiers();
    init_locals();
    init_instrs();
    init_otable();
    reset_machine(1);
    max_cost = 200000;
    eval_cost = max_cost;
    write_source("master.c", master_source);
    write_source("thing.c", thing_source);
    run_protected([] {
        object_t *m = find_object("master");
        if (!m) abort();
        set_master(m);
        if (!find_object("thing")) abort();
    });
    if (!master_ob) abort();
    unlink("master.c");
    unlink("thing.c");
}

svalue_t text(const std::string &s) {
    char *p = int_new_string(s.size());
    memcpy(p, s.data(), s.size());
    return svalue_t{T_STRING, STRING_MALLOC, 0, {.string = p}};
}

// A string array from the words given.
void push_words(std::initializer_list<const char *> words) {
    array_t *a = allocate_empty_array(static_cast<int>(words.size()));
    int i = 0;
    for (const char *w : words)
        a->item[i++] = text(w);
    push_refed_array(a);
}

struct thing_spec {
    std::initializer_list<const char *> nouns, plurals, adjectives;
    bool has_plurals, living;
};

const thing_spec specs[] = {
    {{"sword"}, {}, {"red", "big"}, false, false},
    {{"sword", "blade"}, {"swords", "blades"}, {"blue"}, true, false},
    {{"knife"}, {}, {}, false, false},
    {{"pair of boots"}, {}, {"leather"}, false, false},
    {{"cloak"}, {}, {"very dark", "red"}, false, false},
    {{"guard"}, {}, {"tall"}, false, true},
    {{"box"}, {}, {"wooden"}, false, false},
};
constexpr int NUM_THINGS = sizeof specs / sizeof specs[0];

object_t *make_thing(const thing_spec &spec) {
    object_t *ob = clone_object("thing", 0);
    if (!ob) abort();
    push_words(spec.nouns);
    if (spec.has_plurals)
        push_words(spec.plurals);
    else
        push_number(0);
    push_words(spec.adjectives);
    push_number(spec.living);
    apply("setup", ob, 4, ORIGIN_DRIVER);
    return ob;
}

void set_trick(object_t *ob, const char *trick, object_t *other) {
    copy_and_push_string(trick);
    push_object_or_zero(other);
    apply("set_trick", ob, 2, ORIGIN_DRIVER);
}

// The values a finished parse left: slot n is the first variable's.
void check_result(const svalue_t *result, int n) {
    check(result->type == T_NUMBER && result->subtype == 0, "the result is not a number");
    check(result->u.number == 0 || result->u.number == 1, "a result other than 0 or 1");
    for (int i = 1; i <= n; i++) {
        const svalue_t *v = &result[i];
        switch (v->type) {
        case T_INVALID:
        case T_NUMBER:
        case T_OBJECT:
            break;
        case T_STRING:
            check(COUNTED_STRLEN(v->u.string) == strlen(v->u.string), "a string whose length is wrong");
            break;
        case T_ARRAY: {
            array_t *a = v->u.arr;
            check(a->size >= 2 && a->item[0].type == T_NUMBER, "an array without its number");
            for (uint32_t k = 1; k < a->size; k++)
                check(a->item[k].type == T_OBJECT ||
                          (a->item[k].type == T_NUMBER && a->item[k].u.number == 0),
                      "an array item that is no object");
            break;
        }
        default:
            check(false, "a value of a kind parse_command never makes");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = (start_driver(), true);
    (void)started;
    if (size == 0) return 0;
    int control = data[0];
    const unsigned char operand[] = {static_cast<unsigned char>(control & 7)};
    int n = operand[0];
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t cut = rest.find('\0');
    std::string pattern = rest.substr(0, cut);
    std::string command = cut == std::string::npos ? "" : rest.substr(cut + 1);
    command = command.substr(0, command.find('\0'));

    int arrays = num_arrays;
    std::vector<object_t *> things;
    eval_cost = max_cost;
    current_object = master_ob;
    run_protected([&] {
        for (const thing_spec &spec : specs) {
            object_t *ob = make_thing(spec);
            ob->ref++; // kept until the run's end, destructed or not
            things.push_back(ob);
        }
        // Bits 4 to 7: the tricks of things 0, 2, 4 and 6.
        if (control & 0x10) set_trick(things[0], "error", nullptr);
        if (control & 0x20) set_trick(things[2], "destruct", nullptr);
        if (control & 0x40) set_trick(things[4], "destruct other", things[1]);
        if (control & 0x80) set_trick(things[6], "nested", things[1]);
    });
    set_command_giver(nullptr); // the guard's enable_commands made it one
    check(static_cast<int>(things.size()) == NUM_THINGS, "the things were not made");

    svalue_t *base = sp;
    bool finished = run_protected([&] {
        push_refed_value(text(command));
        if (control & 8) {
            // A bag holding the things, some inside others.
            object_t *bag = things[6];
            for (int i = 0; i < NUM_THINGS - 1; i++) {
                push_object(i % 2 ? things[i - 1] : bag);
                apply("move", things[i], 1, ORIGIN_DRIVER);
            }
            push_object(bag);
        } else {
            array_t *a = allocate_empty_array(NUM_THINGS + 1);
            for (int i = 0; i < NUM_THINGS; i++)
                a->item[i] = svalue_t{T_OBJECT, 0, 0, {.ob = things[i]}}, things[i]->ref++;
            a->item[NUM_THINGS] = const0; // an entry that is no object
            push_refed_array(a);
        }
        push_refed_value(text(pattern));
        pc = operand;
        f_parse_command();
    });
    if (finished) {
        check(sp == base + 1 + n, "the stack does not hold the result and the slots");
        check(pc == operand + 1, "the operand was not read");
        check_result(base + 1, n);
        pop_n_elems(n + 1);
    }
    check(sp == base, "the stack is not as it was");

    run_protected([&] {
        for (object_t *ob : things)
            if (!(ob->flags & O_DESTRUCTED)) destruct_object(ob);
    });
    for (object_t *ob : things)
        free_object(ob, "fuzz");
    set_command_giver(nullptr);
    current_object = nullptr;
    remove_destructed_objects();
    free_svalue(&apply_ret_value, "fuzz");
    apply_ret_value = const0;
    too_deep_error = max_eval_error = 0;
    check(num_arrays == arrays, "an array was left allocated");
    return 0;
}
