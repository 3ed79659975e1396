// The command-giver stack, text delivery without connections, master apply
// results and permission rules, the path check through the master, and the
// two phases of destruction.
#include <gtest/gtest.h>

#include <string>

#include "driver/backend.h"
#include "driver/command_giver.h"
#include "driver/master.h"
#include "driver/paths.h"
#include "base/errors.h"
#include "interpreter/upcalls.h"
#include "interpreter/apply.h"
#include "values/array.h"
#include "interpreter/error_context.h"
#include "tests/unit/object_fixture.h"
#include "tests/unit/test_asm.h"
#include "tests/unit/driver_fixture.h"

namespace {

using object_test::ObjectTest;

// ==== The command giver ====

TEST_F(ObjectTest, SavedCommandGiversKeepTheirReferences) {
    object_t *a = make("a"), *b = make("b");
    // make() leaves one reference and the command_giver global takes a second, so a counts 2 here.
    set_command_giver(a);
    EXPECT_EQ(a->ref, 2u);
    // Saving moves the current giver onto the stack along with its reference, then makes b current
    // with a new one. That is why a's count stays at 2 while b's rises from 1 to 2.
    save_command_giver(b);
    EXPECT_EQ(command_giver, b);
    EXPECT_EQ(cgsp, 1);
    EXPECT_EQ(a->ref, 2u); // the saved entry holds a's reference
    EXPECT_EQ(b->ref, 2u);
    // A null giver is a valid entry to switch to: it takes no reference, and restoring from it
    // must bring b back.
    save_command_giver(nullptr);
    EXPECT_EQ(command_giver, nullptr);
    restore_command_giver();
    EXPECT_EQ(command_giver, b);
    // Leaving b gives up the reference that save_command_giver took, while a becomes current again
    // on the reference its stack entry held.
    restore_command_giver();
    EXPECT_EQ(command_giver, a);
    EXPECT_EQ(b->ref, 1u);
    EXPECT_EQ(cgsp, 0);
    // The global's reference must go before the drops: with a count of 2, drop() would leave a's
    // record allocated and TearDown's totals would not match.
    set_command_giver(nullptr);
    EXPECT_EQ(a->ref, 1u);
    drop(a);
    drop(b);
}

using CommandGiverStack = driver_test::DriverTest;

// Each death or exit statement runs in a child process, so the saves made there never reach the
// parent and every case starts from an empty stack.
TEST_F(CommandGiverStack, OverflowAndUnderflowAreFatal) {
    EXPECT_DEATH(restore_command_giver(), "command_giver stack underflow");
    // The loop makes CG_STACK_SIZE + 1 saves, one more than the stack can hold.
    EXPECT_DEATH(
        {
            for (int i = 0; i <= CG_STACK_SIZE; i++)
                save_command_giver(nullptr);
        },
        "command_giver stack overflow");
    // The other side of the limit: exactly CG_STACK_SIZE saves fit, and the child reports this
    // through its exit code.
    EXPECT_EXIT(
        {
            for (int i = 0; i < CG_STACK_SIZE; i++)
                save_command_giver(nullptr);
            _exit(cgsp == CG_STACK_SIZE ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// ==== Text without connections ====

TEST_F(ObjectTest, WriteWithoutACommandGiverGoesToStandardError) {
    object_t *ob = make("thing");
    // The array serves both the T_ARRAY and the T_CLASS case. The table borrows arr and ob without
    // counting references, so the single release of each at the end is enough.
    array_t *arr = int_allocate_array(1);
    struct print_case {
        svalue_t value;
        const char *text;
    };
    const print_case cases[] = {
        {svalue_t{T_NUMBER, 0, 0, {.number = -42}}, "-42"},
        {svalue_t{T_STRING, STRING_CONSTANT, 0, {.string = "hello\n"}}, "hello\n"},
        {svalue_t{T_REAL, 0, 0, {.real = 1.5f}}, "1.500000"},
        {svalue_t{T_OBJECT, 0, 0, {.ob = ob}}, "OBJ(/thing)"},
        {svalue_t{T_ARRAY, 0, 0, {.arr = arr}}, "<ARRAY>"},
        {svalue_t{T_CLASS, 0, 0, {.arr = arr}}, "<UNKNOWN>"},
    };
    for (const print_case &c : cases) {
        // do_write takes a pointer to a writable value, so it gets a copy of the const table
        // entry.
        svalue_t v = c.value;
        testing::internal::CaptureStderr();
        do_write(&v);
        // The leading "]" marks text that fell back to standard error because there was nobody to
        // receive it.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("]") + c.text);
    }
    testing::internal::CaptureStderr();
    print_svalue(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "]<NULL>");
    // A destructed receiver is no receiver.
    ob->flags |= O_DESTRUCTED;
    testing::internal::CaptureStderr();
    // The length argument decides how much is sent: 2 of the 3 characters arrive, giving "ab".
    tell_object(ob, "abc", 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "]ab");
    free_array(arr);
    // The destructed flag is already set, so the record can be freed directly, without drop().
    free_object(ob, "test");
}

TEST_F(ObjectTest, OverLongTextsAreRefused) {
    // One character over the limit, the shortest text that must be refused: 8193 where 8192 are
    // allowed.
    std::string text(LARGEST_PRINTABLE_STRING + 1, 'x');
    svalue_t v{T_STRING, STRING_CONSTANT, 0, {.string = text.c_str()}};
    testing::internal::CaptureStderr();
    EXPECT_THROW(do_write(&v), error_unwind);
    EXPECT_THROW(shout_string(text.c_str()), error_unwind);
    // Only the error reports: no text was delivered.
    EXPECT_EQ(testing::internal::GetCapturedStderr().find(']'), std::string::npos);
    EXPECT_STREQ(error_text, "*Printable strings limited to length of 8192.\n");
}

// Objects that keep what they are told: catch_tell stores its text in the
// object's one variable.
class Shout : public asm_test::Machine {
  protected:
    // Returns "" as long as the variable holds no string, so an object that was never told
    // anything compares equal to "".
    static std::string heard(const asm_test::TestObject &o) {
        const svalue_t &v = o.ob->variables[0];
        return v.type == T_STRING ? v.u.string : "";
    }
};

TEST_F(Shout, ReachesOnlyListenersInAnEnvironment) {
    asm_test::ProgramBuilder b("listener.c");
    b.variables(1).declare("catch_tell", 1, 0);
    // The body assigns local 0, the text passed in, to global 0, which is the variable heard()
    // reads.
    b.code("catch_tell").local(0).global_lvalue(0).op(F_VOID_ASSIGN).ret0();
    asm_test::Program p(b);
    asm_test::TestObject room(p, "room");
    asm_test::TestObject deaf(p, "deaf");   // in the room, takes no commands
    asm_test::TestObject alone(p, "alone"); // takes commands, no environment
    asm_test::TestObject me(p, "me");       // takes commands, in the room, the command giver
    asm_test::TestObject first(p, "first"), last(p, "last"); // listeners, either end of the list
    // Only the super pointer is set; room's contents list stays unlinked, since a listener is
    // judged by its own environment and flags.
    for (object_t *ob : {deaf.ob, me.ob, first.ob, last.ob})
        ob->super = room.ob;
    for (object_t *ob : {alone.ob, me.ob, first.ob, last.ob})
        ob->flags |= O_ENABLE_COMMANDS;
    // The four objects that must hear nothing stand between the two listeners, so the walk has to
    // skip each of them and still reach the tail.
    object_t *order[] = {first.ob, room.ob, deaf.ob, alone.ob, me.ob, last.ob};
    for (size_t i = 0; i + 1 < std::size(order); i++)
        order[i]->next_all = order[i + 1];
    obj_list = order[0];

    set_command_giver(me.ob);
    EXPECT_EQ(driver_test::error_in([] { shout_string("hello\n"); }), "");
    // The global holds a reference to me, which would make its count 2 in the last loop.
    set_command_giver(nullptr);
    obj_list = nullptr;
    EXPECT_EQ(heard(first), "hello\n");
    EXPECT_EQ(heard(last), "hello\n");
    // Each is left out for its own reason: room has neither commands nor an environment, deaf has
    // no commands, alone has no environment, and me is the command giver.
    for (const asm_test::TestObject *o : {&room, &deaf, &alone, &me})
        EXPECT_EQ(heard(*o), "") << o->ob->name;
    for (const asm_test::TestObject *o : {&room, &deaf, &alone, &me, &first, &last})
        EXPECT_EQ(o->ob->ref, 1u) << o->ob->name << " keeps no reference from the shout";
}

// ==== Master results and permissions ====

TEST_F(ObjectTest, WithoutAMasterAppliesPopTheirArguments) {
    // The stack must return to this level after each apply, even though no function was there to
    // consume the arguments.
    svalue_t *before = sp;
    push_number(1);
    copy_and_push_string("x");
    master_result_t r = apply_master_ob(APPLY_VALID_READ, 2);
    EXPECT_TRUE(r.no_master());
    EXPECT_EQ(sp, before);
    push_number(3);
    r = safe_apply_master_ob(APPLY_PRELOAD, 1);
    EXPECT_TRUE(r.no_master());
    EXPECT_EQ(sp, before);
}

using PermissionRules = driver_test::DriverTest;

TEST_F(PermissionRules, NoMasterMissingZeroAndOtherAnswers) {
    svalue_t zero{T_NUMBER, 0, 0, {.number = 0}};
    svalue_t one{T_NUMBER, 0, 0, {.number = 1}};
    svalue_t str{T_STRING, STRING_CONSTANT, 0, {.string = ""}};
    struct rule_case {
        master_result_t r;
        bool a, b;
    };
    // The two rules part only when there is no master: rule a then permits and rule b refuses. A
    // master that lacks the function is a refusal under both.
    const rule_case cases[] = {
        {{master_result_t::NO_MASTER, nullptr}, true, false},
        {{master_result_t::MISSING, nullptr}, false, false},
        {{master_result_t::CALLED, &zero}, false, false},
        {{master_result_t::CALLED, &one}, true, true},
        {{master_result_t::CALLED, &str}, true, true}, // any value but the number 0
    };
    for (const rule_case &c : cases) {
        EXPECT_EQ(permission_rule_a(c.r), c.a);
        EXPECT_EQ(permission_rule_b(c.r), c.b);
    }
}

TEST_F(ObjectTest, PathsWithoutAMasterPassOnlyTheDriversCheck) {
    object_t *ob = make("caller");
    struct path_case {
        const char *path, *checked;
    };
    // A null checked means the path must be refused; otherwise it is the text the check returns,
    // without a leading slash and with "." for the root.
    const path_case cases[] = {
        {"/std/room.c", "std/room.c"},
        {"std/x", "std/x"},
        {"", "."},
        {"/", "."},
        {"//a", "a"},     // the same file: judged in its canonical form
        {"a//b/.", "a/b/"},
        {"../etc", nullptr},
        {"/a/./b", nullptr},
        {"a#b", nullptr},
    };
    for (const path_case &c : cases) {
        const char *p = check_valid_path(c.path, ob, "read_file", 0);
        if (c.checked)
            EXPECT_STREQ(p, c.checked) << c.path;
        else
            EXPECT_EQ(p, nullptr) << c.path;
    }
    // The path itself would pass; it is refused because there is no calling object, and below
    // because the caller is destructed.
    EXPECT_EQ(check_valid_path("x", nullptr, "write_file", 1), nullptr);
    ob->flags |= O_DESTRUCTED;
    EXPECT_EQ(check_valid_path("x", ob, "write_file", 1), nullptr);
    free_object(ob, "test");
    free_svalue(&apply_ret_value, "test");
    // Resetting to const0 keeps the global from naming a value that was just released.
    apply_ret_value = const0;
}

// ==== Destruction ====

TEST_F(ObjectTest, DestructionUnlinksAtOnceAndFreesAtTheNextPass) {
    // make_live() puts each object at the head, so obj_list runs b, a, keep.
    object_t *keep = make_live("keep");
    object_t *a = make_live("a");
    object_t *b = make_live("b");
    set_heart_beat(a, 1);
    // With this extra reference b counts 2, so the pass that frees a can only bring b down to 1.
    b->ref++; // something still holds b
    push_object(a);
    destruct_object(a);
    destruct_object(b);
    destruct_object(b); // a second time does nothing
    // Gone from the table, obj_list and the heart beats; a's stack value is 0.
    EXPECT_EQ(lookup_object_hash("a"), nullptr);
    EXPECT_EQ(lookup_object_hash("b"), nullptr);
    EXPECT_EQ(obj_list, keep);
    EXPECT_EQ(keep->next_all, nullptr);
    EXPECT_EQ(num_hb_objs, 0);
    EXPECT_EQ(sp->type, T_NUMBER);
    pop_stack();
    // The record can still be read here, since destruct_object() only queues it.
    EXPECT_TRUE(a->flags & O_DESTRUCTED);
    // The queue is newest first: b was destructed after a and so stands before it.
    EXPECT_EQ(obj_list_destruct, b);
    EXPECT_EQ(b->next_all, a);

    remove_destructed_objects();
    EXPECT_EQ(obj_list_destruct, nullptr);
    EXPECT_EQ(obj_list_dangling, b); // a is freed, b waits for its holder
    EXPECT_EQ(tot_dangling_object, 1);
    // Giving up the last reference frees b and also takes it off the dangling list.
    free_object(b, "test");
    EXPECT_EQ(obj_list_dangling, nullptr);
    // keep must go through both phases too, or TearDown would find one record too many.
    destruct_object(keep);
    remove_destructed_objects();
}

TEST_F(ObjectTest, ShadowsGoWithTheObjectTheyShadow) {
    // inner is shadowed by middle, middle by outer.
    object_t *inner = make_live("inner");
    object_t *middle = make_live("middle");
    object_t *outer = make_live("outer");
    // Each link is stored on both sides, so both have to be set for a chain to be consistent.
    inner->set_shadowed(middle);
    middle->set_shadowing(inner);
    middle->set_shadowed(outer);
    outer->set_shadowing(middle);

    // A shadow in the middle leaves; its neighbours are joined.
    destruct_object(middle);
    EXPECT_EQ(inner->shadowed(), outer);
    EXPECT_EQ(outer->shadowing(), inner);
    EXPECT_FALSE(inner->flags & O_DESTRUCTED);

    // The shadowed object takes every shadow with it.
    destruct_object(inner);
    EXPECT_TRUE(outer->flags & O_DESTRUCTED);
    EXPECT_TRUE(inner->flags & O_DESTRUCTED);
    EXPECT_EQ(obj_list, nullptr);
    remove_destructed_objects();
}

TEST_F(ObjectTest, OnlyTheMovingObjectMayBeDestructedWhileItMoves) {
    object_t *a = make_live("a"), *b = make_live("b");
    // While this is set, destructing any other object raises an error before that object is
    // touched, so b stays live.
    restrict_destruct = a;
    EXPECT_THROW(destruct_object(b), error_unwind);
    EXPECT_STREQ(error_text, "*Only this_object() can be destructed from move_or_destruct.\n");
    EXPECT_FALSE(b->flags & O_DESTRUCTED);
    destruct_object(a);
    // Lifting the restriction is what lets b be destructed next.
    restrict_destruct = nullptr;
    destruct_object(b);
    remove_destructed_objects();
}

TEST_F(ObjectTest, HiddenObjectsAreVisibleOnlyToHiddenOnesWithoutAMaster) {
    object_t *plain = make("plain"), *hidden = make("hidden"), *viewer = make("viewer");
    hidden->flags |= O_HIDDEN;
    // object_visible() judges on behalf of current_object, so the viewer has to be installed there
    // first.
    current_object = viewer;
    EXPECT_EQ(object_visible(plain), 1);
    EXPECT_EQ(object_visible(hidden), 0); // valid_hide: no master denies
    viewer->flags |= O_HIDDEN;
    EXPECT_EQ(object_visible(hidden), 1);
    // With no current object there is no hidden viewer to make the exception for, so the hidden
    // object is refused again.
    current_object = nullptr;
    EXPECT_EQ(object_visible(hidden), 0);
    for (object_t *ob : {plain, hidden, viewer})
        drop(ob);
}

} // namespace
