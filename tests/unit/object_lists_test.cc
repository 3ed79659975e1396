// The efuns that list objects, over object trees and object lists built by
// hand: the order of plain and deep inventories, the hidden objects each one
// shows or leaves out as the master's valid_hide answers (commands()
// included), nestings deeper than a recursion could walk, livings, and the
// order that objects() leaves after its filter.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "driver/command_giver.h"
#include "driver/destruct.h"
#include "driver/master.h"
#include "driver/verbs.h"
#include "tests/unit/vyn_run.h"

namespace {

class ObjectLists : public VynRunTest {
  protected:
    void SetUp() override {
        VynRunTest::SetUp();
        hidden_before_ = num_hidden;
    }

    void TearDown() override {
        if (master_ob) {
            master_ob->ref--; // the reference set_master took
            master_ob = nullptr;
        }
        obj_list = nullptr;
        for (auto it = things_.rbegin(); it != things_.rend(); ++it) {
            (*it)->flags |= O_DESTRUCTED;
            free_object(*it, "object lists test");
        }
        num_hidden = hidden_before_;
        VynRunTest::TearDown();
    }

    // A live object named name, the newest of the object list and the last
    // of env's inventory.
    object_t *thing(const std::string &name, object_t *env = nullptr, int flags = 0) {
        object_t *ob = get_empty_object(0, name);
        ob->flags |= static_cast<uint16_t>(flags);
        if (flags & O_HIDDEN) num_hidden++;
        ob->next_all = obj_list;
        obj_list = ob;
        if (env) {
            object_t *&last = last_inside_[env];
            (last ? last->next_inv : env->contains) = ob;
            last = ob;
            ob->super = env;
        }
        things_.push_back(ob);
        return ob;
    }

    // A master whose valid_hide answers allow and counts its calls.
    void master_allowing(int allow) {
        compiled_t r = compile("int allow, calls;\n"
                               "int valid_hide(object ob) { calls++; return allow; }\n",
                               "master.c");
        ASSERT_NE(r.prog, nullptr) << r.messages;
        master_ = make_object(r.prog, "secure/master");
        master_->variables[0] = svalue_t{T_NUMBER, 0, 0, {.number = allow}};
        testing::internal::CaptureStderr();
        set_master(master_);
        testing::internal::GetCapturedStderr();
    }
    int valid_hide_calls() const { return master_->variables[1].u.number; }

    // The names of the objects that expr lists, run in an object whose
    // variable `top` holds top; with viewer_flags its own flags.
    std::string names(const std::string &expr, object_t *top = nullptr, int viewer_flags = 0) {
        compiled_t r = compile("object top;\n"
                               "string f() {\n"
                               "    string s = \"\";\n"
                               "    foreach (object o in " +
                               expr +
                               ")\n"
                               "        s += (s == \"\" ? \"\" : \" \") + file_name(o)[1..];\n"
                               "    return s;\n"
                               "}\n");
        if (!r.prog) return "compile: " + r.messages;
        object_t *viewer = make_object(r.prog);
        viewer->flags |= static_cast<uint16_t>(viewer_flags);
        if (top) {
            top->ref++;
            viewer->variables[0] = svalue_t{T_OBJECT, 0, 0, {.ob = top}};
        }
        return call(viewer, "f");
    }

    std::vector<object_t *> things_;
    std::map<object_t *, object_t *> last_inside_;
    int hidden_before_ = 0;
    object_t *master_ = nullptr;
};

// room: a (holding a1, a2 (holding a21)), b, c (holding c1)
TEST_F(ObjectLists, DeepInventoryListsEachObjectBeforeItsContents) {
    object_t *room = thing("room");
    object_t *a = thing("a", room);
    thing("a1", a);
    object_t *a2 = thing("a2", a);
    thing("a21", a2);
    thing("b", room);
    object_t *c = thing("c", room);
    thing("c1", c);

    EXPECT_EQ(names("deep_inventory(top)", room), "\"a a1 a2 a21 b c c1\"");
    EXPECT_EQ(names("all_inventory(top)", room), "\"a b c\"");
    EXPECT_EQ(names("deep_inventory(top)", a2), "\"a21\"");
    EXPECT_EQ(names("deep_inventory(top)", thing("empty")), "\"\"");
}

TEST_F(ObjectLists, HiddenObjectsAreShownOnlyWhenValidHideAllows) {
    object_t *room = thing("room");
    thing("a", room);
    object_t *h = thing("h", room, O_HIDDEN);
    thing("h1", h);
    thing("h2", h, O_HIDDEN);
    thing("b", room);

    // No master: valid_hide refuses, and a refused object hides its contents.
    EXPECT_EQ(names("all_inventory(top)", room), "\"a b\"");
    EXPECT_EQ(names("deep_inventory(top)", room), "\"a b\"");
    EXPECT_EQ(names("deep_inventory(top)", h), "\"h1\"");

    master_allowing(1);
    EXPECT_EQ(names("all_inventory(top)", room), "\"a h b\"");
    EXPECT_EQ(valid_hide_calls(), 1) << "asked once for two hidden objects";
    EXPECT_EQ(names("deep_inventory(top)", room), "\"a h h1 h2 b\"");
    EXPECT_EQ(valid_hide_calls(), 2);
    EXPECT_EQ(names("deep_inventory(top)", thing("nothing_hidden")), "\"\"");
    EXPECT_EQ(valid_hide_calls(), 2) << "not asked when nothing is hidden";

    master_->variables[0].u.number = 0;
    EXPECT_EQ(names("deep_inventory(top)", room), "\"a b\"");
    // A hidden viewer is no reason to show hidden contents; valid_hide decides.
    EXPECT_EQ(names("all_inventory(top)", room, O_HIDDEN), "\"a b\"");
}

TEST_F(ObjectLists, NestingDeeperThanAnyRecursionIsWalked) {
    const int depth = 60000;
    object_t *top = thing("top"), *bag = top;
    for (int i = 1; i <= depth; i++)
        bag = thing("bag" + std::to_string(i), bag);
    EXPECT_EQ(names("({ deep_inventory(top)[0], deep_inventory(top)[<1] })", top),
              "\"bag1 bag" + std::to_string(depth) + "\"");
    EXPECT_EQ(names("({ all_inventory(deep_inventory(top)[<2])[0] })", top),
              "\"bag" + std::to_string(depth) + "\"");

    // More objects than an array holds: refused, never cut or overflowed.
    for (int i = depth + 1; i <= 70000; i++)
        bag = thing("bag" + std::to_string(i), bag);
    EXPECT_EQ(names("deep_inventory(top)", top), "error: *Illegal array size.\n");
    object_t *crowded = thing("crowded");
    for (int i = 0; i < 65536; i++)
        thing("item", crowded);
    EXPECT_EQ(names("all_inventory(top)", crowded), "error: *Illegal array size.\n");
}

TEST_F(ObjectLists, ObjectListsLeaveOutHiddenObjectsTheViewerMayNotSee) {
    thing("a", nullptr, O_ENABLE_COMMANDS);
    thing("h", nullptr, O_HIDDEN | O_ENABLE_COMMANDS);
    thing("a#1");
    thing("h#2", nullptr, O_HIDDEN);
    thing("ab");

    // Without a master only a hidden viewer sees hidden objects.
    EXPECT_EQ(names("objects()"), "\"ab a#1 a\"");
    EXPECT_EQ(names("objects()", nullptr, O_HIDDEN), "\"ab h#2 a#1 h a\"");
    EXPECT_EQ(names("children(\"/a.c\")"), "\"a#1 a\"");
    EXPECT_EQ(names("children(\"h\")"), "\"\"");
    EXPECT_EQ(names("children(\"h\")", nullptr, O_HIDDEN), "\"h#2 h\"");
    EXPECT_EQ(names("livings()"), "\"a\"");
    master_allowing(1);
    EXPECT_EQ(names("livings()"), "\"h a\"");
}

TEST_F(ObjectLists, TheFilterOfObjectsMovesTheLastSurvivorIntoEachGap) {
    for (const char *n : {"a", "b", "c", "d", "e"})
        thing(n);
    // The list is e d c b a; d goes (a takes its place), then b.
    EXPECT_EQ(names("objects((: file_name($1) != \"/b\" && file_name($1) != \"/d\" :))"),
              "\"e a c\"");
    EXPECT_EQ(names("objects((: 0 :))"), "\"\"");
    EXPECT_EQ(names("objects((: 1 :))"), "\"e d c b a\"");
}

TEST_F(ObjectLists, CommandsNeverHandsOutAHiddenObject) {
    compiled_t offer = compile("int act() { return 1; }\n"
                               "void offer() { add_action(\"act\", \"take\"); }\n",
                               "offerer.c");
    compiled_t actor = compile("string f() {\n"
                               "    string s = \"\";\n"
                               "    foreach (mixed *c in commands())\n"
                               "        s += c[0] + \" \" + (c[2] ? file_name(c[2]) : \"0\") + \";\";\n"
                               "    return s;\n"
                               "}\n"
                               "void offer() { add_action(\"f\", \"look\"); }\n",
                               "actor.c");
    ASSERT_NE(offer.prog, nullptr) << offer.messages;
    ASSERT_NE(actor.prog, nullptr) << actor.messages;
    object_t *offerer = make_object(offer.prog, "offerer");
    object_t *user = make_object(actor.prog, "actor");
    user->flags |= O_ENABLE_COMMANDS;
    set_command_giver(user);
    EXPECT_EQ(call(offerer, "offer"), "0");
    EXPECT_EQ(call(user, "offer"), "0");
    set_command_giver(nullptr);
    EXPECT_EQ(call(user, "f"), "\"look /actor;take /offerer;\"");

    offerer->flags |= O_HIDDEN;
    num_hidden++;
    // No master: valid_hide refuses; the action stays, without its object.
    EXPECT_EQ(call(user, "f"), "\"look /actor;take 0;\"");
    user->flags |= O_HIDDEN; // a hidden object sees hidden objects
    EXPECT_EQ(call(user, "f"), "\"look /actor;take /offerer;\"");
    user->flags &= ~O_HIDDEN;
    master_allowing(1);
    EXPECT_EQ(call(user, "f"), "\"look /actor;take /offerer;\"");
    EXPECT_EQ(valid_hide_calls(), 1);
    free_sentences(user);
}

} // namespace
