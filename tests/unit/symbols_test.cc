// Symbols of a compile: locals and scopes, globals, function records and
// their overrides, inheritance over two and three levels, classes, inherited
// calls and program strings, with their messages and limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "symbols_fixture.h"

namespace {

using Msgs = std::vector<std::string>;
// Declarations take the type and the modifier bits in one int, so PUB is or'ed into a type or into
// function flags. A function defined with no access bit at all is fatal, which is why tests of
// other things add it.
constexpr int PUB = DECL_IMPLICIT_PUBLIC;
// A class type carries its class index in the same word: CLS | 1 is the type of class 1. Indices
// belong to one compile, so the same number can mean another class after an inherit.
constexpr int CLS = TYPE_CLASS;

// ==== Locals ====

class LocalScopes : public CompileTest {};

// New slots are numbered from max_num_locals, not from the count of live names. After gamma (slot
// 2) is popped two names are live, yet delta gets slot 3, leaving a maximum of 4 and a current
// count of 3.
TEST_F(LocalScopes, SlotsScopesAndUnusedWarnings) {
    EXPECT_EQ(add_local_name("alpha", TYPE_INT | LOCAL_UNUSED), 0);
    EXPECT_EQ(add_local_name("beta", TYPE_STRING), 1);
    EXPECT_EQ(lookup_ident("alpha")->dn.local_num, 0);
    // An inner block's local ends with the block; its slot is not reused.
    EXPECT_EQ(add_local_name("gamma", TYPE_INT | LOCAL_UNUSED), 2);
    // Popping takes the most recent names and reports the unused ones at once. That is why the
    // warning for gamma comes before the one for alpha, which is only freed at the end.
    pop_n_locals(1);
    EXPECT_EQ(lookup_ident("gamma"), nullptr);
    EXPECT_EQ(add_local_name("delta", TYPE_INT), 3);
    EXPECT_EQ(max_num_locals, 4);
    EXPECT_EQ(current_number_of_locals, 3);
    EXPECT_EQ(type_of_locals_ptr[1], TYPE_STRING);
    // The argument 1 asks for unused warnings, 0 suppresses them. Either way the names go; the
    // slot maximum is reset too, so the next function starts again at slot 0.
    free_all_local_names(1);
    EXPECT_EQ(current_number_of_locals, 0);
    EXPECT_EQ(max_num_locals, 0);
    EXPECT_EQ(lookup_ident("alpha"), nullptr);
    EXPECT_EQ(take_messages(), (Msgs{"Warning: Unused local variable 'gamma'",
                                     "Warning: Unused local variable 'alpha'"}));
    // Without warn, nothing is reported.
    add_local_name("quiet", TYPE_INT | LOCAL_UNUSED);
    free_all_local_names(0);
    EXPECT_EQ(take_messages(), Msgs{});
}

// A name has one hash element that holds its meanings side by side, so pointers taken before the
// locals are added stay usable. Adding a local fills only dn.local_num; the global or efun number
// next to it must survive untouched.
TEST_F(LocalScopes, ShadowOtherMeaningsUntilTheirScopeEnds) {
    define_new_variable("hp", TYPE_INT | PUB);
    ident_hash_elem_t *hp = lookup_ident("hp");
    ident_hash_elem_t *write = lookup_ident("write");
    ASSERT_NE(write, nullptr);
    // Both values are kept to compare with later, since the efun's number and its sem_value are
    // set up outside this test.
    const int efun = write->dn.efun_num, write_sem = write->sem_value;
    add_local_name("hp", TYPE_STRING);
    add_local_name("write", TYPE_INT);
    EXPECT_EQ(hp->dn.local_num, 0);
    EXPECT_EQ(hp->dn.global_num, 0);
    // sem_value follows the number of meanings in use: 1 for the global alone, 2 with the local on
    // top, and 1 again after the pop.
    EXPECT_EQ(hp->sem_value, 2);
    EXPECT_EQ(write->dn.local_num, 1);
    pop_n_locals(2);
    // A local_num of -1 means the name has no local meaning now; 0 would be a valid slot.
    EXPECT_EQ(hp->dn.local_num, -1);
    EXPECT_EQ(hp->dn.global_num, 0);
    EXPECT_EQ(hp->sem_value, 1);
    EXPECT_EQ(write->dn.local_num, -1);
    EXPECT_EQ(write->dn.efun_num, efun);
    EXPECT_EQ(write->sem_value, write_sem);
}

TEST_F(LocalScopes, TwentySixthSlotIsRefused) {
    for (int i = 0; i < MAX_LOCAL_VARIABLES; i++)
        EXPECT_EQ(add_local_name(("v" + std::to_string(i)).c_str(), TYPE_INT), i);
    // A refused local returns 0, which is also the number of a real slot. The refusal therefore
    // shows only in the message, in the unchanged maximum and in the name having no entry.
    EXPECT_EQ(add_local_name("one_more", TYPE_INT), 0);
    EXPECT_EQ(max_num_locals, MAX_LOCAL_VARIABLES);
    EXPECT_EQ(lookup_ident("one_more"), nullptr);
    EXPECT_EQ(take_messages(), Msgs{"Too many local variables"});
    free_all_local_names(0);
}

TEST_F(LocalScopes, AnonymousFunctionsHideTheEnclosingOnes) {
    add_local_name("x", TYPE_INT);
    add_local_name("y", TYPE_OBJECT);
    anon_locals_save_t outer;
    // Entering saves the enclosing state in outer and starts an empty frame. Slot numbers begin at
    // 0 again and type_of_locals_ptr moves on to the new frame, while type_of_locals stays at the
    // start of the whole table.
    enter_anonymous_locals(&outer);
    // The enclosing x still has its hash entry, only without a local number. The entry has to stay
    // so that leaving the anonymous function can give the slot back.
    EXPECT_EQ(lookup_ident("x")->dn.local_num, -1);
    EXPECT_EQ(add_local_name("x", TYPE_STRING), 0);
    EXPECT_EQ(type_of_locals_ptr[0], TYPE_STRING);
    EXPECT_EQ(type_of_locals[0], TYPE_INT) << "the enclosing slot is untouched";
    // Nested ones, each using every slot, make the tables grow.
    std::vector<anon_locals_save_t> saves(3);
    for (auto &s : saves) {
        enter_anonymous_locals(&s);
        for (int i = 0; i < MAX_LOCAL_VARIABLES; i++)
            add_local_name(("n" + std::to_string(i)).c_str(), TYPE_FLOAT);
    }
    // The frames lie behind each other in one table, so it must hold the sum of the live ones: 2
    // for the outer x and y, 1 for the inner x, and a full set for each of the three nested
    // functions.
    EXPECT_GE(type_of_locals_size, 2 + 1 + 3 * MAX_LOCAL_VARIABLES);
    // Frames are left in the reverse order of entry, because each save describes the state just
    // outside its own frame. The names of a frame are freed before it is left, while its locals
    // are still the current ones.
    for (auto it = saves.rbegin(); it != saves.rend(); ++it) {
        free_all_local_names(0);
        leave_anonymous_locals(&*it);
    }
    // This frame was live while the table grew, so its slot and its type pointer must still be
    // right after the growth.
    EXPECT_EQ(lookup_ident("x")->dn.local_num, 0);
    EXPECT_EQ(type_of_locals_ptr[0], TYPE_STRING);
    free_all_local_names(0);
    leave_anonymous_locals(&outer);
    EXPECT_EQ(lookup_ident("x")->dn.local_num, 0);
    EXPECT_EQ(lookup_ident("y")->dn.local_num, 1);
    EXPECT_EQ(type_of_locals_ptr[0], TYPE_INT);
    EXPECT_EQ(current_number_of_locals, 2);
    free_all_local_names(0);
    // With the last local meaning gone and no other one left, the entry itself disappears, unlike
    // at the hidden stage above where it stayed with local_num -1.
    EXPECT_EQ(lookup_ident("x"), nullptr);
}

// Here write is shadowed twice, once in each frame, and the inner frame is never left. The
// clean-up has to undo both frames by itself: the efun's sem_value returns, and the name that was
// only a local vanishes.
TEST_F(LocalScopes, CleanUpInsideAnAnonymousFunctionRestoresEveryName) {
    ident_hash_elem_t *write = lookup_ident("write");
    const int write_sem = write->sem_value;
    add_local_name("write", TYPE_INT);
    anon_locals_save_t s;
    enter_anonymous_locals(&s);
    add_local_name("write", TYPE_STRING);
    add_local_name("inner", TYPE_STRING);
    clean_up_locals(); // a compile that failed here
    EXPECT_EQ(write->sem_value, write_sem);
    EXPECT_EQ(write->dn.local_num, -1);
    EXPECT_EQ(lookup_ident("write"), write);
    EXPECT_EQ(lookup_ident("inner"), nullptr);
    // The current frame must point to the base of the table again, or the next compile would begin
    // inside the abandoned frame.
    EXPECT_EQ(locals_ptr, locals);
    EXPECT_EQ(current_number_of_locals, 0);
}

using LocalScopesDeathTest = LocalScopes;
TEST_F(LocalScopesDeathTest, NegativePopIsFatal) {
    // EXPECT_DEATH matches its pattern against what the dying child process writes to stderr, so
    // the fixture's capture is stopped first.
    stop_capture();
    EXPECT_DEATH(pop_n_locals(-1), "pop_n_locals called with num < 0");
}

// ==== Globals ====

class GlobalVariables : public CompileTest {};

// A redeclaration adds another variable instead of replacing the old one, so indices go on
// counting: three times hp takes 0 to 2 and twice mp takes 3 and 4. What changes is which index
// the name leads to.
TEST_F(GlobalVariables, RedeclarationRules) {
    EXPECT_EQ(define_new_variable("hp", TYPE_INT | PUB), 0);
    EXPECT_EQ(var_defined, 1);
    EXPECT_EQ(define_new_variable("hp", TYPE_STRING | PUB), 1);
    EXPECT_EQ(lookup_ident("hp")->dn.global_num, 1);
    // The old one was saved: the new one is not.
    EXPECT_TRUE(known_variable(1)->type & DECL_NOT_SAVED);
    // The types area is a plain array of 16-bit words indexed by variable number. It must agree
    // with what known_variable reports, including the bit that was added during the redeclaration.
    const uint16_t *types = reinterpret_cast<uint16_t *>(mem_block[AREA_VAR_TYPES].block);
    EXPECT_EQ(types[1], TYPE_STRING | PUB | DECL_NOT_SAVED);
    // Over an unsaved one the new one keeps its own; a hidden one does not
    // take the name.
    EXPECT_EQ(define_new_variable("hp", TYPE_OBJECT | DECL_HIDDEN), 2);
    EXPECT_EQ(types[2], TYPE_OBJECT | DECL_HIDDEN);
    EXPECT_EQ(lookup_ident("hp")->dn.global_num, 1);
    define_new_variable("mp", TYPE_INT | DECL_NOMASK | PUB);
    define_new_variable("mp", TYPE_INT | PUB);
    EXPECT_EQ(take_messages(), (Msgs{"Warning: Redeclaration of global variable 'hp'.",
                                     "Warning: Redeclaration of global variable 'hp'.",
                                     "Warning: Redeclaration of global variable 'mp'.",
                                     "Illegal to redefine 'nomask' variable \"mp\""}));
    // Three hp and two mp make five names. Even the refused redefinition of the nomask mp was
    // stored; the error is what fails the compile.
    EXPECT_EQ(mem_block[AREA_VAR_NAMES].current_size / sizeof(char *), 5u);
    EXPECT_STREQ(reinterpret_cast<char **>(mem_block[AREA_VAR_NAMES].block)[4], "mp");
}

TEST_F(GlobalVariables, TwoHundredFiftySeventhVariableIsRefused) {
    for (int i = 0; i < MAX_GLOBAL_VARIABLES; i++)
        define_new_variable(("g" + std::to_string(i)).c_str(), TYPE_INT | PUB);
    // Filling the table exactly to its limit is no error; only the next variable is.
    EXPECT_EQ(num_parse_error, 0);
    define_new_variable("too_many", TYPE_INT | PUB);
    EXPECT_EQ(take_messages(), Msgs{"Too many global variables"});
}

// ==== Function definitions ====

class FunctionDefinitions : public CompileTest {
  protected:
    // The local count comes last here, so that it can default to 0, but goes before the flags in
    // define_new_function. The caller's reference to the name is dropped right after the call;
    // tests read the name from the record later, so the record needs a reference of its own.
    int define(const char *name, int num_arg, int flags, int type, int num_local = 0) {
        char *shared = make_shared_string(name);
        int def = define_new_function(shared, num_arg, num_local, flags, type);
        free_string(shared);
        return def;
    }
};

TEST_F(FunctionDefinitions, PrototypeThenDefinitionShareOneFunction) {
    // A nonzero exact_types turns type checking on, and records made meanwhile carry
    // FUNC_STRICT_TYPES. The argument types are taken from the first locals, so the one parameter
    // must exist as a local before the function is declared.
    exact_types = TYPE_INT;
    add_local_name("n", TYPE_INT);
    int proto = define("f", 1, FUNC_PROTOTYPE | PUB, TYPE_INT);
    ASSERT_GE(proto, 0);
    EXPECT_EQ(function_def(proto)->flags, FUNC_PROTOTYPE | PUB | FUNC_STRICT_TYPES);
    int def = define("f", 1, PUB, TYPE_INT, 2);
    // The index stays the same but the record behind it changes: the definition is now at the head
    // and the earlier prototype hangs behind it on next.
    EXPECT_EQ(def, proto);
    EXPECT_EQ(num_own_functions(), 1);
    const compiler_temp_t *rec = function_def(def);
    // A null prog marks a function of this compile, whose u holds an index. For an inherited one
    // prog is set and u holds a pointer to its table entry instead.
    EXPECT_EQ(rec->prog, nullptr);
    EXPECT_EQ(rec->u.index, 0);
    EXPECT_EQ(rec->flags, PUB | FUNC_STRICT_TYPES);
    ASSERT_NE(rec->next, nullptr);
    EXPECT_TRUE(rec->next->flags & FUNC_PROTOTYPE);
    EXPECT_EQ(own_function(0)->num_local, 2);
    EXPECT_STREQ(own_function(0)->name, "f");
    // A prototype after the definition changes nothing; a second body is an error.
    EXPECT_EQ(define("f", 1, FUNC_PROTOTYPE | PUB, TYPE_INT), -1);
    EXPECT_EQ(define("f", 1, PUB, TYPE_INT), -1);
    EXPECT_EQ(take_messages(), Msgs{"Redeclaration of function f."});
    free_all_local_names(0);
}

TEST_F(FunctionDefinitions, CheckedDeclarationsAgainstEarlierOnes) {
    // Each case makes an earlier declaration and then a later one of the same name; flags of 0
    // mean a definition with a body. The varargs case differs in both argument count and return
    // type and still expects silence: the count is free, and int against float is accepted.
    struct {
        int old_flags, old_args, old_type;
        int new_flags, new_args, new_type;
        bool old_checked;
        Msgs expected;
    } cases[] = {
        {FUNC_PROTOTYPE,
         1,
         TYPE_INT,
         0,
         1,
         TYPE_STRING,
         true,
         {"Warning: Previous function prototype does not match current function in return type "
          "( int vs string )"}},
        {FUNC_PROTOTYPE,
         1,
         TYPE_INT,
         0,
         2,
         TYPE_INT,
         true,
         {"Warning: Number of arguments disagrees with previous definition."}},
        {FUNC_PROTOTYPE | FUNC_VARARGS, 1, TYPE_INT, 0, 2, TYPE_FLOAT, true, {}},
        {FUNC_PROTOTYPE,
         0,
         TYPE_INT,
         0,
         0,
         TYPE_INT,
         false,
         {"Warning: Called function not compiled with type testing."}},
        {0,
         0,
         TYPE_INT,
         FUNC_PROTOTYPE,
         0,
         TYPE_OBJECT,
         true,
         {"Warning: Previous function declaration does not match current function in return "
          "type ( int vs object )"}},
        // An old declaration of unknown type is not compared.
        {FUNC_UNDEFINED, 0, TYPE_UNKNOWN, FUNC_PROTOTYPE, 3, TYPE_INT, true, {}},
    };
    int n = 0;
    for (auto &c : cases) {
        std::string name = "f" + std::to_string(n++);
        // An exact_types of 0 makes the earlier declaration an unchecked one, which is what the
        // fourth case reports.
        exact_types = c.old_checked ? c.old_type : 0;
        define(name.c_str(), c.old_args, c.old_flags | PUB, c.old_type);
        exact_types = TYPE_INT;
        define(name.c_str(), c.new_args, c.new_flags | PUB, c.new_type);
        // Reading the messages also empties the list, so a case sees only its own. The separate
        // names f0, f1 and so on keep the records apart in the same way.
        EXPECT_EQ(take_messages(), c.expected) << name;
    }
    // All these mismatches are warnings, so none of them may count as a parse error.
    EXPECT_EQ(num_parse_error, 0);
}

TEST_F(FunctionDefinitions, ParametersAreReportedOnceAndTheirTypesKept) {
    exact_types = TYPE_VOID;
    add_local_name("used", TYPE_STRING);
    add_local_name("unused", TYPE_INT | LOCAL_UNUSED);
    add_local_name("body_local", TYPE_MAPPING | LOCAL_UNUSED);
    // The definition must come while the locals are still alive, since it reads the parameter
    // types from them. The 2 says that the first two slots are parameters; the third local belongs
    // to the body.
    int def = define("g", 2, PUB, TYPE_VOID, 1);
    free_all_local_names(1);
    EXPECT_EQ(take_messages(), (Msgs{"Warning: Unused local variable 'unused'",
                                     "Warning: Unused local variable 'body_local'"}));
    // The types are found in two steps: the function's index selects an entry in the index area,
    // and that entry is the position of its first type in the types area.
    const uint16_t start =
        reinterpret_cast<uint16_t *>(mem_block[AREA_ARG_INDEX].block)[function_def(def)->u.index];
    // 0xFFFF stands for no recorded types and must be ruled out before the value is used as an
    // offset.
    ASSERT_NE(start, 0xFFFF);
    const uint16_t *types = reinterpret_cast<uint16_t *>(mem_block[AREA_ARG_TYPES].block) + start;
    EXPECT_EQ(types[0], TYPE_STRING);
    EXPECT_EQ(types[1], TYPE_INT) << "the unused mark is no type";
    // An unchecked function records none.
    exact_types = 0;
    int h = define("h", 0, PUB, 0);
    EXPECT_EQ(
        reinterpret_cast<uint16_t *>(mem_block[AREA_ARG_INDEX].block)[function_def(h)->u.index],
        0xFFFF);
}

TEST_F(FunctionDefinitions, RecordsAreLimitedToTheirIndexField) {
    // The table is a local object and goes away when the body ends, before the fixture's teardown.
    // That is why the compile is closed within the test.
    large_string_table table;
    for (int i = 0; i < MAX_FUNCTION_DEFS; i++)
        ASSERT_EQ(define(("f" + std::to_string(i)).c_str(), 0, PUB, 0), i);
    EXPECT_EQ(num_parse_error, 0);
    // A refusal returns -1 and leaves no entry behind for the name.
    EXPECT_EQ(define("one_more", 0, PUB, 0), -1);
    EXPECT_EQ(take_messages(), Msgs{"Too many functions"});
    EXPECT_EQ(lookup_ident("one_more"), nullptr);
    end_compile(); // while the names are still quick to find
    begin_compile("test/file.c");
}

using FunctionDefinitionsDeathTest = FunctionDefinitions;
TEST_F(FunctionDefinitionsDeathTest, InternalInconsistenciesAreFatal) {
    stop_capture();
    // Flags of 0 contain no access bit. The statement runs in a child process, so this process is
    // still intact for the second check.
    EXPECT_DEATH(define("f", 0, 0, TYPE_INT), "No access level for function!");
    int def = define("g", 0, PUB, 0);
    // The alias flag is set by hand on a record that aliases nothing; the next definition of g has
    // to notice the contradiction.
    function_def(def)->flags |= FUNC_ALIAS;
    EXPECT_DEATH(define("g", 0, PUB, 0), "Inconsistent aliasing of functions!");
}

// ==== Inheritance ====

class Inheritance : public CompileTest {
  protected:
    // The runtime index, in prog, of the own function of that name.
    static int slot_of(const program_t *prog, const char *name) {
        // At run time the inherited slots come first and a program's own functions follow from
        // last_inherited on. With two inherited slots, the entry at position 0 is slot 2. The
        // search goes by name, so no test relies on the order of the table.
        for (uint32_t i = 0; i < prog->num_functions_defined; i++)
            if (std::strcmp(prog->function_table[i].name, name) == 0)
                return int(prog->last_inherited + i);
        // Inherited functions are not searched, so a name the program only inherits gives -1 as
        // well.
        return -1;
    }
    // Defines the hidden initialiser. An inheriting compile makes no record for it, and inherit
    // returns its slot instead.
    static void global_init() {
        char *name = make_shared_string("#global_init#");
        define_new_function(name, 0, 0, DECL_HIDDEN | FUNC_STRICT_TYPES, TYPE_VOID);
        free_string(name);
    }
};

TEST_F(Inheritance, TwoLevelsCopyClassesVariablesAndFunctions) {
    program_t *a = compile("a.c", [&] {
        int pt = declare_class("pt", {{"px", TYPE_INT}});
        declare_class("node", {{"v", TYPE_INT}, {"next", CLS | 1}, {"at", CLS | pt}});
        define_new_variable("x", TYPE_INT | PUB);
        define_new_variable("head", CLS | 1 | DECL_PRIVATE);
        function("f", TYPE_INT, {TYPE_INT});
        function("p", TYPE_VOID, {}, DECL_PRIVATE);
        global_init();
    });
    ASSERT_EQ(a->num_functions_defined, 3u);
    // One class of its own takes index 0 first, which shifts the inherited ones: pt goes from 0 to
    // 1 and node from 1 to 2. A member type copied without renumbering would then name the wrong
    // class.
    int other = declare_class("other", {{"o", TYPE_INT}});
    EXPECT_EQ(inherit(a), slot_of(a, "#global_init#"));

    // ClassTables: new indices in this compile, member types renumbered, the
    // self-reference included.
    ASSERT_EQ(num_compile_classes(), 3);
    EXPECT_EQ(lookup_ident("pt")->dn.class_num, other + 1);
    int node = lookup_ident("node")->dn.class_num;
    EXPECT_EQ(node, other + 2);
    int type;
    EXPECT_EQ(find_class_member(node, "next", &type), 1);
    EXPECT_EQ(type, CLS | node);
    EXPECT_EQ(find_class_member(node, "at", &type), 2);
    EXPECT_EQ(type, CLS | (other + 1));

    // Variables: inherited first, private ones hidden, classes renumbered.
    ASSERT_EQ(num_known_variables(), 2);
    // The names are compared as pointers: the variable must use the very string of the inherited
    // program, not a copy.
    EXPECT_EQ(known_variable(0)->name, a->variable_table[0]);
    EXPECT_EQ(lookup_ident("x")->dn.global_num, 0);
    // The variable was private in a, so here it is hidden instead, and its class index 1 has
    // become 2.
    EXPECT_EQ(known_variable(1)->type, CLS | node | DECL_HIDDEN);

    // FunctionDefinitions: records pointing into a; the initialiser gets none.
    const compiler_temp_t *f = record("f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->prog, a);
    EXPECT_EQ(f->u.func, &a->function_table[slot_of(a, "f")]);
    // offset counts the inherits, so the first one is 0. function_index_offset is the slot inside
    // the inherited program; the two together locate the function.
    EXPECT_EQ(f->offset, 0);
    EXPECT_EQ(f->function_index_offset, slot_of(a, "f"));
    EXPECT_EQ(f->flags, FUNC_INHERITED | FUNC_STRICT_TYPES | PUB);
    EXPECT_EQ(record("p")->flags & (DECL_HIDDEN | DECL_PRIVATE), DECL_HIDDEN);
    EXPECT_EQ(record("#global_init#"), nullptr);
    EXPECT_EQ(take_messages(), Msgs{});
}

TEST_F(Inheritance, LaterInheritWinsAndOneWarningNamesBoth) {
    program_t *a = compile("a.c", [&] { function("f", TYPE_INT); });
    program_t *b = compile("b.c", [&] { function("f", TYPE_INT); });
    inherit(a);
    inherit(b);
    const compiler_temp_t *f = record("f");
    EXPECT_EQ(f->prog, b);
    EXPECT_EQ(f->offset, 1);
    ASSERT_NE(f->next, nullptr);
    EXPECT_EQ(f->next->prog, a);
    // Clashes are only queued while inheriting and printed by this call, because an own definition
    // may still come and settle them.
    show_overload_warnings();
    EXPECT_EQ(
        take_messages(),
        Msgs{"Warning: f() inherited from both /b.c and /a.c; using the definition in /b.c."});
    program_t *c = assemble();
    // a's slot now calls b's.
    EXPECT_EQ(c->function_flags[0], FUNC_ALIAS | 1);
    EXPECT_EQ(find_func_entry(c, 0), &b->function_table[0]);
}

TEST_F(Inheritance, WarningsNameTheProgramsInBetween) {
    program_t *a = compile("a.c", [&] { function("f", TYPE_INT); });
    program_t *b = compile("b.c", [&] {
        inherit(a);
        function("g", TYPE_INT);
    });
    program_t *d = compile("d.c", [&] { function("f", TYPE_INT); });
    inherit(b);
    inherit(d);
    show_overload_warnings();
    // The second compile repeats the inherits in the other order. Its warning names the direct
    // inherit b.c as the one used, although the function itself comes from a.c.
    end_compile();
    begin_compile("test/again.c");
    inherit(d);
    inherit(b);
    show_overload_warnings();
    EXPECT_EQ(take_messages(),
              (Msgs{"Warning: f() inherited from both /d.c and /a.c (via /b.c); using the "
                    "definition in /d.c.",
                    "Warning: f() inherited from both /a.c (via /b.c) and /d.c; using the "
                    "definition in /b.c."}));
}

TEST_F(Inheritance, AnOwnDefinitionDropsTheQueuedWarning) {
    program_t *a = compile("a.c", [&] { function("f", TYPE_INT); });
    program_t *b = compile("b.c", [&] { function("f", TYPE_INT); });
    inherit(a);
    inherit(b);
    function("f", TYPE_INT);
    show_overload_warnings();
    EXPECT_EQ(take_messages(), Msgs{});
    EXPECT_EQ(record("f")->prog, nullptr);
}

TEST_F(Inheritance, OwnPrototypeGivesWayToAnInheritedDefinition) {
    program_t *a = compile("a.c", [&] { function("f", TYPE_INT); });
    function("f", TYPE_INT, {}, PUB, false); // prototype only
    // The prototype counts as an own function until the inherit supplies a body. After that its
    // address of -1 keeps it out of the assembled program, which ends up with no own functions and
    // no alias.
    ASSERT_EQ(num_own_functions(), 1);
    inherit(a);
    EXPECT_EQ(record("f")->prog, a);
    EXPECT_EQ(own_function(0)->address, -1) << "the prototype leaves the program";
    program_t *c = assemble();
    EXPECT_EQ(c->num_functions_defined, 0u);
    EXPECT_EQ(c->function_flags[0] & FUNC_ALIAS, 0);
}

TEST_F(Inheritance, OwnDefinitionStaysAndTheInheritedSlotCallsIt) {
    program_t *a = compile("a.c", [&] {
        function("f", TYPE_INT);
        function("g", TYPE_INT);
    });
    program_t *c = compile("c.c", [&] {
        function("f", TYPE_INT);
        inherit(a);
        // The order is reversed from the usual one: the body exists before the inherit. The
        // inherited record must go behind it on next and not take the head.
        EXPECT_EQ(record("f")->prog, nullptr);
        ASSERT_NE(record("f")->next, nullptr);
        EXPECT_EQ(record("f")->next->prog, a);
    });
    const int own_f = slot_of(c, "f");
    // a takes slots 0 and 1, so c's own f is slot 2, and the inherited slot of f holds the alias
    // flag with that 2.
    EXPECT_EQ(c->function_flags[slot_of(a, "f")], FUNC_ALIAS | own_f);
    // A third level meets the alias first and then the definition.
    inherit(c);
    const compiler_temp_t *f = record("f");
    EXPECT_EQ(f->prog, c);
    EXPECT_EQ(f->function_index_offset, own_f);
    EXPECT_FALSE(f->flags & FUNC_ALIAS);
    EXPECT_EQ(record("g")->prog, a);
    program_t *top = assemble();
    // Subtracting last_inherited turns the runtime slot back into a position in c's own table: 2 -
    // 2 = 0. Looking up the old slot of a must end at that entry, through the alias.
    EXPECT_EQ(find_func_entry(top, slot_of(a, "f")), &c->function_table[own_f - c->last_inherited]);
}

TEST_F(Inheritance, ThreeLevelsWithAnOverrideInTheMiddle) {
    program_t *a = compile("a.c", [&] {
        function("f", TYPE_INT);
        function("g", TYPE_STRING);
    });
    program_t *b = compile("b.c", [&] {
        inherit(a);
        function("g", TYPE_STRING);
        function("h", TYPE_INT);
    });
    inherit(b);
    const compiler_temp_t *f = record("f"), *g = record("g"), *h = record("h");
    EXPECT_EQ(f->prog, a);
    EXPECT_EQ(g->prog, b);
    EXPECT_EQ(h->prog, b);
    // function_index_offset counts in b, the program inherited directly, even for f whose prog is
    // a. Looking the slot up through b has to reach the same function that u.func points to.
    for (const compiler_temp_t *r : {f, g, h})
        EXPECT_EQ(find_func_entry(b, r->function_index_offset), r->u.func);
    // ::g reaches b's own g; ::f goes down to a's.
    parse_node_t *call = new_node();
    EXPECT_EQ(arrange_call_inherited("::g", call), slot_of(b, "g"));
    EXPECT_EQ(call->type, TYPE_STRING);
    EXPECT_EQ(arrange_call_inherited("::f", call), slot_of(a, "f"));
    EXPECT_EQ(call->kind, NODE_CALL_2);
    EXPECT_EQ(call->v.number, F_CALL_INHERITED);
    // The node packs the inherit number into the bits above 16 and the slot below them. b is
    // inherit 0, so only the slot remains.
    EXPECT_EQ(call->l.number, slot_of(a, "f"));
    EXPECT_EQ(take_messages(), Msgs{});
}

TEST_F(Inheritance, PrivateFunctionsStayPrivate) {
    program_t *a = compile("a.c", [&] {
        function("secret", TYPE_INT, {}, DECL_PRIVATE);
        function("open", TYPE_INT);
    });
    inherit(a, DECL_PUBLIC);
    // Not even a public inherit makes a private function visible.
    EXPECT_EQ(record("secret")->flags & (DECL_HIDDEN | DECL_PUBLIC), DECL_HIDDEN);
    EXPECT_TRUE(record("open")->flags & DECL_PUBLIC);
    validate_function_call(lookup_ident("secret")->dn.function_num, nullptr);
    parse_node_t *call = new_node();
    EXPECT_EQ(arrange_call_inherited("::secret", call), -1);
    EXPECT_EQ(call->type, TYPE_MIXED);
    EXPECT_EQ(take_messages(), (Msgs{"Illegal to call inherited private function 'secret'",
                                     "Called function is private."}));
    // A private inherit: callable by name here, not through "::".
    end_compile();
    begin_compile("test/private.c");
    inherit(a, DECL_PRIVATE);
    EXPECT_EQ(record("open")->flags & DECL_ACCESS_MASK, DECL_PRIVATE);
    validate_function_call(lookup_ident("open")->dn.function_num, nullptr);
    EXPECT_EQ(arrange_call_inherited("::open", new_node()), -1);
    EXPECT_EQ(take_messages(), Msgs{"Called function is private."});
}

TEST_F(Inheritance, NomaskFunctionsCannotBeRedefined) {
    program_t *a = compile("a.c", [&] { function("f", TYPE_INT, {}, DECL_NOMASK | PUB); });
    program_t *b = compile("b.c", [&] { function("f", TYPE_INT); });
    inherit(a);
    function("f", TYPE_INT, {}, PUB, false); // a prototype is allowed
    // Taking the messages here proves that the prototype alone was silent, so the error further
    // down must come from the body.
    EXPECT_EQ(take_messages(), Msgs{});
    function("f", TYPE_INT);
    EXPECT_EQ(take_messages(), Msgs{"Illegal to redefine 'nomask' function \"f\""});
    // Nor by a later inherit.
    end_compile();
    begin_compile("test/nomask.c");
    inherit(a);
    inherit(b);
    EXPECT_EQ(take_messages(), Msgs{"Illegal to redefine 'nomask' function \"f\""});
}

TEST_F(Inheritance, PrototypesAreComparedWithTheInheritedDefinition) {
    program_t *a = compile("lib/a.c", [&] { function("f", TYPE_INT, {TYPE_INT}); });
    inherit(a);
    function("f", TYPE_STRING, {TYPE_INT}, PUB, false);
    EXPECT_EQ(take_messages(), Msgs{"Warning: Function inherited from '/lib/a.c' does not match "
                                    "current function in return type ( int vs string )"});
    // The inherited definition stands.
    EXPECT_EQ(record("f")->prog, a);
    // The mismatching prototype is dropped after its warning and takes no own slot.
    EXPECT_EQ(num_own_functions(), 0);
}

TEST_F(Inheritance, AFunctionCalledBeforeItsInheritIsReplacedSafely) {
    program_t *a = compile("a.c", [&] { function("g", TYPE_INT); });
    // An unchecked call declared g; a checked one marked it reported.
    char *g = make_shared_string("g");
    int def = define_new_function(g, 0, 0, FUNC_UNDEFINED | PUB, 0);
    free_string(g);
    // This record claims to be inherited although it was made as an own function, so its prog is
    // null and u still holds an index. Code that went by the flag alone would use that index as a
    // pointer.
    function_def(def)->flags = FUNC_INHERITED | FUNC_VARARGS | PUB;
    inherit(a);
    EXPECT_EQ(record("g")->prog, a);
    EXPECT_EQ(own_function(0)->address, -1);
    // The same mark before an own definition reuses the own function.
    end_compile();
    begin_compile("test/mark.c");
    g = make_shared_string("g");
    def = define_new_function(g, 0, 0, FUNC_UNDEFINED | PUB, 0);
    function_def(def)->flags = FUNC_INHERITED | FUNC_VARARGS | PUB;
    // The name is still needed for this second call, so it is freed only afterwards. Getting the
    // same index back shows that the marked record was taken over, not doubled.
    EXPECT_EQ(define_new_function(g, 0, 0, PUB, TYPE_INT), def);
    free_string(g);
    EXPECT_EQ(num_own_functions(), 1);
    EXPECT_EQ(function_def(def)->prog, nullptr);
}

TEST_F(Inheritance, VariablesInInheritOrderWithMergedModifiers) {
    program_t *a = compile("a.c", [&] {
        define_new_variable("a1", TYPE_INT | PUB);
        define_new_variable("a2", TYPE_STRING | DECL_PRIVATE);
    });
    program_t *b = compile("b.c", [&] {
        inherit(a, DECL_PRIVATE);
        define_new_variable("b1", TYPE_OBJECT | DECL_PROTECTED);
    });
    program_t *d = compile("d.c", [&] { define_new_variable("d1", TYPE_FLOAT | PUB); });
    // The total includes what b inherited: a1 and a2, then its own b1. Hence d's variables start
    // at offset 3 below.
    EXPECT_EQ(b->num_variables_total, 3u);
    inherit(b);
    inherit(d);
    struct {
        const char *name;
        int type;
    } expected[] = {
        {"a1", TYPE_INT | DECL_HIDDEN},    // b inherited a privately
        {"a2", TYPE_STRING | DECL_HIDDEN}, // private in a
        {"b1", TYPE_OBJECT | DECL_PROTECTED},
        {"d1", TYPE_FLOAT | PUB},
    };
    ASSERT_EQ(num_known_variables(), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(known_variable(i)->name, expected[i].name);
        EXPECT_EQ(known_variable(i)->type, expected[i].type) << expected[i].name;
    }
    EXPECT_EQ(compile_inherit(1)->variable_index_offset, 3u);
    // In b itself, a's public variable was private (usable), not hidden.
    end_compile();
    begin_compile("test/direct.c");
    inherit(a, DECL_PRIVATE);
    EXPECT_EQ(known_variable(0)->type, TYPE_INT | DECL_PRIVATE);
    // A varargs inherit never puts its bit into a variable's type.
    end_compile();
    begin_compile("test/varargs.c");
    inherit(a, FUNC_VARARGS | PUB);
    EXPECT_EQ(known_variable(0)->type, TYPE_INT | PUB);
    // An own variable over an inherited one: warning, not saved, used by name.
    define_new_variable("a1", TYPE_INT | PUB);
    // a1 and a2 of the inherited program hold indices 0 and 1, so the new variable is number 2.
    EXPECT_EQ(lookup_ident("a1")->dn.global_num, 2);
    EXPECT_TRUE(known_variable(2)->type & DECL_NOT_SAVED);
    EXPECT_EQ(take_messages(), Msgs{"Warning: Redeclaration of global variable 'a1'."});
}

TEST_F(Inheritance, RuntimeSlotsMustFitTheAliasField) {
    program_t *a = compile("a.c", [&] {
        function("f", TYPE_INT);
        function("g", TYPE_INT);
    });
    // The inherit entry is built by hand so that its offset can lie next to the limit without
    // thousands of real functions before it.
    auto *inh =
        reinterpret_cast<inherit_t *>(allocate_in_mem_block(AREA_INHERITS, sizeof(inherit_t)));
    *inh = {};
    inh->prog = a;
    inh->function_index_offset = PROG_MAX_FUNCTION_SLOTS - 1;
    inh->type_mod = PUB;
    // Only one slot is left but a has two functions. The whole copy is refused with -1: f gets no
    // record either, although it would have fitted alone.
    EXPECT_EQ(copy_functions(a, PUB), -1);
    EXPECT_EQ(record("f"), nullptr);
    EXPECT_EQ(take_messages(), Msgs{"Too many functions"});
}

// ==== Classes ====

class ClassTables : public CompileTest {};

TEST_F(ClassTables, InheritedDefinitionsAreCompared) {
    program_t *a = compile("a.c", [&] { declare_class("pt", {{"x", TYPE_INT}, {"y", TYPE_INT}}); });
    struct {
        std::initializer_list<member_decl> members;
        Msgs expected;
    } cases[] = {
        {{{"x", TYPE_INT}, {"y", TYPE_INT}}, {}},
        {{{"x", TYPE_INT}}, {"Definitions of class 'pt' differ in size."}},
        {{{"x", TYPE_INT}, {"y", TYPE_FLOAT}}, {"Definitions of class 'pt' disagree."}},
        {{{"x", TYPE_INT}, {"z", TYPE_INT}}, {"Definitions of class 'pt' disagree."}},
    };
    // Every case needs a new compile in which pt is declared first, so that the inherited
    // definition meets an existing one. It is then compared and never added, so the count stays 1
    // whether they agree or not.
    for (auto &c : cases) {
        end_compile();
        begin_compile("test/classes.c");
        declare_class("pt", c.members);
        copy_structures(a);
        EXPECT_EQ(num_compile_classes(), 1);
        EXPECT_EQ(take_messages(), c.expected);
    }
}

TEST_F(ClassTables, FullClassTableFailsTheCompileWithoutFatalErrors) {
    program_t *big = compile("big.c", [&] {
        // Each class has a member of the class before it, and k0 refers to itself, so copying only
        // some of them would leave members pointing to classes that are not there.
        for (int i = 0; i < 10; i++)
            declare_class(("k" + std::to_string(i)).c_str(), {{"m", CLS | (i ? i - 1 : 0)}});
        define_new_variable("v", CLS | 9 | PUB);
        define_new_variable("list", TYPE_ARRAY_OF | CLS | 3 | PUB);
        function("make", CLS | 9, {CLS | 8});
    });
    // 60 classes here and 10 from big would make 70, beyond the limit of 64. None of the 10 is
    // copied, not even the 4 that would fit.
    for (int i = 0; i < 60; i++)
        declare_class(("mine" + std::to_string(i)).c_str(), {{"m", TYPE_INT}});
    inherit(big);
    EXPECT_EQ(take_messages(), Msgs{"Too many classes, max is 64.\n"});
    EXPECT_EQ(num_parse_error, 1);
    EXPECT_EQ(num_compile_classes(), 60);
    // The class no longer exists in this compile, so the variable falls back to mixed. An array of
    // it stays an array, with mixed elements.
    EXPECT_EQ(known_variable(0)->type, TYPE_MIXED | PUB);
    EXPECT_EQ(known_variable(1)->type, TYPE_ARRAY_OF | TYPE_MIXED | PUB);
    exact_types = TYPE_INT;
    // An int is passed where the function wanted a class. With the parameter and result now mixed
    // this must pass, so that the full table gives one error and not a trail of further ones.
    EXPECT_EQ(validate_function_call(lookup_ident("make")->dn.function_num, args({expr(TYPE_INT)})),
              TYPE_MIXED);
    EXPECT_EQ(num_parse_error, 1) << take_messages_text();
}

TEST_F(ClassTables, SixtyFourClassesFitAndRepeatedNamesTakeNoIndex) {
    program_t *a = compile("a.c", [&] {
        for (int i = 0; i < 4; i++)
            declare_class(("c" + std::to_string(i)).c_str(), {{"m", TYPE_INT}});
    });
    // 62 of its own, two of them a's: only two names are new.
    for (int i = 0; i < 62; i++) {
        std::string name = (i < 2 ? "c" : "mine") + std::to_string(i);
        declare_class(name.c_str(), {{"m", TYPE_INT}});
    }
    copy_structures(a);
    // 62 plus the two new names c2 and c3 make exactly 64. Counting all four classes of a before
    // comparing names would give 66 and refuse a program that fits.
    EXPECT_EQ(num_compile_classes(), 64);
    EXPECT_EQ(take_messages(), Msgs{});
}

TEST_F(ClassTables, MemberLookups) {
    int c1 = declare_class("c1", {{"a", TYPE_INT}, {"b", TYPE_STRING}});
    declare_class("c2", {{"b", TYPE_STRING}, {"c", TYPE_INT}});
    declare_class("c3", {{"a", TYPE_FLOAT}});
    int type = -1;
    EXPECT_EQ(find_class_member(c1, "b", &type), 1);
    EXPECT_EQ(type, TYPE_STRING);
    // A name nobody ever shared is simply not a member.
    EXPECT_EQ(find_class_member(c1, "nosuchmembr_7c1q", &type), -1);
    EXPECT_EQ(lookup_class_member(c1, "nosuchmembr_7c1q", &type), -1);
    EXPECT_EQ(find_class_member(99, "a", &type), -1);
    // Same position in two classes is no ambiguity; the types differ, so mixed.
    EXPECT_EQ(lookup_any_class_member("a", &type), 0);
    EXPECT_EQ(type, TYPE_MIXED);
    EXPECT_EQ(lookup_any_class_member("c", &type), 1);
    EXPECT_EQ(type, TYPE_INT);
    // b is at position 1 in c1 but at 0 in c2. The type is string in both, yet no single position
    // fits, so the lookup fails.
    EXPECT_EQ(lookup_any_class_member("b", &type), -1);
    EXPECT_EQ(lookup_any_class_member("nosuch_never_shared_q", &type), -1);
    EXPECT_EQ(take_messages(),
              (Msgs{"Class 'c1' has no member 'nosuchmembr_7c1q'",
                    "More than one class in scope has member 'b'; use a cast to disambiguate",
                    "No class in scope has no member 'nosuch_never_shared_q'"}));
}

TEST_F(ClassTables, InitialisersInMemberOrder) {
    int c = declare_class("c1", {{"a", TYPE_INT}, {"b", TYPE_STRING}, {"d", TYPE_INT}});
    parse_node_t *x = expr(TYPE_INT), *y = expr(TYPE_STRING), *z = expr(TYPE_INT);
    parse_node_t *inits = nullptr;
    inits = add_member_init(inits, scratch_copy("d"), x);
    inits = add_member_init(inits, scratch_copy("a"), y);
    inits = add_member_init(inits, scratch_copy("nope"), z);
    inits = add_member_init(inits, scratch_copy("a"), z);
    // The head of a list keeps the number of entries in kind: four initialisers were added, the
    // faulty ones included. The reordered list below has 3, one for each member of the class.
    EXPECT_EQ(inits->kind, 4);
    EXPECT_STREQ(member_init_name(inits->r.expr), "d");
    parse_node_t *list = reorder_class_values(c, inits);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->kind, 3);
    // The values now follow the class, a, b, d. For a the first initialiser y is kept and the
    // repeated one dropped; b was not given and becomes the number 0; d gets x although it was
    // written first.
    EXPECT_EQ(list->v.expr, y);
    EXPECT_EQ(list->r.expr->v.expr->kind, NODE_NUMBER);
    EXPECT_EQ(list->r.expr->v.expr->v.number, 0);
    EXPECT_EQ(list->r.expr->r.expr->v.expr, x);
    EXPECT_EQ(take_messages(),
              (Msgs{"Class 'c1' has no member 'nope'",
                    "Redefinition of member 'a' in instantiation of class  'c1'"}));
}

// ==== Inherited calls ====

class InheritedCalls : public CompileTest {};

TEST_F(InheritedCalls, PrefixesSelectInherits) {
    program_t *room = compile("std/room.c", [&] {
        function("f", TYPE_INT);
        function("only_proto", TYPE_INT, {}, PUB, false);
    });
    program_t *bedroom = compile("lib/bedroom.c", [&] {
        function("f", TYPE_STRING);
        function("g", TYPE_OBJECT);
        function("only_proto", TYPE_FLOAT);
    });
    inherit(room);
    inherit(bedroom);
    // The slots of everything inherited before bedroom. A function found in the second inherit has
    // its own index plus this base in the current program.
    const int base = int(compile_inherit(1)->function_index_offset);
    // A prefix must equal the whole path without its extension or its last part, so room and
    // std/room fit but oom and room.c do not. Without a prefix the inherits are searched in order
    // and the first definition wins.
    struct {
        const char *text;
        int inherit_index; // -1: not found
        const char *fun;
        int type;
    } cases[] = {
        {"::f", 0, "f", TYPE_INT},
        {"room::f", 0, "f", TYPE_INT},
        {"std/room::f", 0, "f", TYPE_INT},
        {"bedroom::f", 1, "f", TYPE_STRING},
        {"::g", 1, "g", TYPE_OBJECT},
        // A prototype answers "not here" and the search goes on.
        {"::only_proto", 1, "only_proto", TYPE_FLOAT},
        {"oom::f", -1, nullptr, 0},
        {"room.c::f", -1, nullptr, 0},
        {"room::g", -1, nullptr, 0},
        {"::never_shared_name_xq", -1, nullptr, 0},
    };
    for (auto &c : cases) {
        parse_node_t *call = new_node();
        int r = arrange_call_inherited(c.text, call);
        // The node is made a complete inherited call even when nothing is found, with mixed as its
        // type, so the parse can carry on after the error.
        EXPECT_EQ(call->kind, NODE_CALL_2) << c.text;
        EXPECT_EQ(call->v.number, F_CALL_INHERITED) << c.text;
        if (c.inherit_index < 0) {
            EXPECT_EQ(r, -1) << c.text;
            EXPECT_EQ(call->type, TYPE_MIXED) << c.text;
            EXPECT_EQ(take_messages(), Msgs{std::string("No such inherited function ") + c.text});
            continue;
        }
        program_t *p = c.inherit_index ? bedroom : room;
        int index = 0;
        for (uint32_t i = 0; i < p->num_functions_defined; i++)
            if (!std::strcmp(p->function_table[i].name, c.fun)) index = int(p->last_inherited + i);
        // The return value and the node number the function differently. The result is a slot of
        // the current program, while the node holds the inherit and the slot inside it: inherit 1
        // with index 2 gives 65536 + 2 = 65538.
        EXPECT_EQ(r, (c.inherit_index ? base : 0) + index) << c.text;
        EXPECT_EQ(call->l.number, (c.inherit_index << 16) | index) << c.text;
        EXPECT_EQ(call->type, c.type) << c.text;
        EXPECT_EQ(take_messages(), Msgs{}) << c.text;
    }
}

TEST_F(InheritedCalls, ThroughAPrivateInheritOfTheInherit) {
    program_t *a = compile("a.c", [&] { function("f", TYPE_INT); });
    program_t *b = compile("b.c", [&] { inherit(a, DECL_PRIVATE); });
    program_t *c = compile("c.c", [&] { inherit(a); });
    inherit(b);
    inherit(c);
    // b reaches f only through its private inherit: the search stops there.
    EXPECT_EQ(arrange_call_inherited("b::f", new_node()), -1);
    // The same function of a is reachable through c, whose inherit is not private. It is slot 0 of
    // c, so the result is just the offset at which c begins.
    EXPECT_EQ(arrange_call_inherited("c::f", new_node()),
              int(compile_inherit(1)->function_index_offset));
    EXPECT_EQ(take_messages(), Msgs{"Called function is private."});
}

TEST_F(InheritedCalls, ReferenceArgumentsAreCounted) {
    // Builds the node that check_refs recognises as a reference argument, a unary operation with
    // F_MAKE_REF.
    auto ref = [] {
        parse_node_t *n = new_node();
        n->kind = NODE_UNARY_OP_1;
        n->v.number = F_MAKE_REF;
        n->type = TYPE_MIXED;
        return n;
    };
    parse_node_t *call = expr(TYPE_STRING);
    // The first argument is the number of refs seen while parsing. Two of the three arguments are
    // refs, so the counts agree and the call is wrapped in a node that releases 2 of them and
    // keeps the call's own type.
    parse_node_t *wrapped = check_refs(2, args({ref(), expr(TYPE_INT), ref()}), call);
    EXPECT_EQ(wrapped->kind, NODE_UNARY_OP_1);
    EXPECT_EQ(wrapped->v.number, F_KILL_REFS);
    EXPECT_EQ(wrapped->l.number, 2);
    EXPECT_EQ(wrapped->r.expr, call);
    EXPECT_EQ(wrapped->type, TYPE_STRING);
    // Without refs there is nothing to release and the call comes back unwrapped.
    EXPECT_EQ(check_refs(0, args({expr(TYPE_INT)}), call), call);
    // A ref inside an argument expression is counted but is no argument.
    wrapped = check_refs(1, args({expr(TYPE_INT)}), call);
    EXPECT_EQ(wrapped->l.number, 1);
    EXPECT_EQ(take_messages(), Msgs{"Illegal use of ref"});
}

using InheritedCallsDeathTest = InheritedCalls;
TEST_F(InheritedCallsDeathTest, MoreRefsThanSeenIsFatal) {
    stop_capture();
    parse_node_t *r = new_node();
    r->kind = NODE_UNARY_OP_1;
    r->v.number = F_MAKE_REF;
    // The opposite mismatch: an argument is a ref although none was counted. Input can cause too
    // many counted refs, but too few means the counting itself is broken, so this is fatal and not
    // a message.
    EXPECT_DEATH(check_refs(0, args({r}), expr(TYPE_INT)),
                 "Oops, found more refs than is possible!");
}

// ==== Program strings ====

class ProgramStrings : public CompileTest {};

TEST_F(ProgramStrings, StoredOnceFreedByUseCount) {
    // The file name takes index 0, so the first string a program stores gets 1.
    EXPECT_STREQ(prog_string(0), "test/file.c");
    int alpha = store_prog_string("alpha");
    int beta = store_prog_string("beta");
    EXPECT_EQ(alpha, 1);
    EXPECT_EQ(beta, 2);
    // Storing a known string returns its old index and adds one use. alpha now has two uses and
    // needs two releases before its slot is free.
    EXPECT_EQ(store_prog_string("alpha"), alpha);
    EXPECT_EQ(prog_string(alpha), findstring("alpha"));
    free_prog_string(alpha);
    EXPECT_STREQ(prog_string(alpha), "alpha") << "one use is left";
    // alpha still has a use here, so gamma cannot take its slot and goes to the end as index 3.
    int gamma = store_prog_string("gamma");
    free_prog_string(alpha);
    EXPECT_EQ(prog_string(alpha), nullptr);
    EXPECT_EQ(freed_string, alpha);
    // The freed slot is reused, the next free one found above it (none).
    EXPECT_EQ(store_prog_string("delta"), alpha);
    EXPECT_EQ(freed_string, -1);
    // Releasing the last slot shortens the table.
    free_prog_string(gamma);
    // gamma was the last entry, so its slot is cut off instead of being remembered as free. The
    // file name, delta and beta remain.
    EXPECT_EQ(num_prog_strings(), 3);
    EXPECT_EQ(store_prog_string("beta"), beta);
    // Empties the captured output, so that only the two range messages are compared below.
    take_raw();
    free_prog_string(42);
    free_prog_string(-1);
    EXPECT_EQ(take_raw(), "free_prog_string: index out of range.\n"
                          "free_prog_string: index out of range.\n");
}

TEST_F(ProgramStrings, LowestFreedSlotIsTakenFirst) {
    std::vector<int> index;
    for (int i = 0; i < 6; i++)
        index.push_back(store_prog_string(("s" + std::to_string(i)).c_str()));
    // The strings have indices 1 to 6, and 4, 2 and 5 are released out of order. freed_string must
    // name the lowest, 2, and then move up to 4 and 5 as slots are refilled. Index 6 stays in use,
    // so the table keeps its length.
    free_prog_string(index[3]);
    free_prog_string(index[1]);
    free_prog_string(index[4]);
    EXPECT_EQ(freed_string, index[1]);
    EXPECT_EQ(store_prog_string("new1"), index[1]);
    EXPECT_EQ(freed_string, index[3]);
    EXPECT_EQ(store_prog_string("new2"), index[3]);
    EXPECT_EQ(store_prog_string("new3"), index[4]);
    EXPECT_EQ(freed_string, -1);
    // No free slot is left, so the table grows again after index 6.
    EXPECT_EQ(store_prog_string("new4"), 7);
}

TEST_F(ProgramStrings, ManyStringsShareBuckets) {
    std::vector<int> index;
    for (int i = 0; i < 2000; i++)
        index.push_back(store_prog_string(("text number " + std::to_string(i)).c_str()));
    for (int i = 0; i < 2000; i++) {
        // The second store finds the string by its hash bucket and adds a use, so each string now
        // has two.
        ASSERT_EQ(index[i], i + 1);
        ASSERT_EQ(store_prog_string(("text number " + std::to_string(i)).c_str()), index[i]);
    }
    // Releasing every other one keeps the rest findable.
    for (int i = 0; i < 2000; i += 2) {
        // Two releases match the two uses. Removing entries from the middle of a bucket must not
        // cut off the ones behind them, which the loop below checks.
        free_prog_string(index[i]);
        free_prog_string(index[i]);
    }
    for (int i = 1; i < 2000; i += 2)
        ASSERT_EQ(store_prog_string(("text number " + std::to_string(i)).c_str()), index[i]);
    EXPECT_EQ(take_messages(), Msgs{});
}

TEST_F(ProgramStrings, IndicesMustFitSixteenBits) {
    large_string_table table;
    // Index 0 already belongs to the file name, so the loop starts at 1 and fills the table up to
    // its last index.
    for (uint32_t i = 1; i < PROG_MAX_STRINGS; i++)
        ASSERT_EQ(store_prog_string(("s" + std::to_string(i)).c_str()), int(i));
    EXPECT_EQ(num_parse_error, 0);
    store_prog_string("one too many");
    EXPECT_EQ(take_messages(), Msgs{"Too many strings"});
    // Known strings are still found without a second message.
    EXPECT_EQ(store_prog_string("s77"), 77);
    EXPECT_EQ(take_messages(), Msgs{});
    end_compile(); // while the names are still quick to find
    begin_compile("test/file.c");
}

} // namespace
