// "%O" of objects with a master whose object_name apply names them: the
// answer, its failures, a nested sprintf inside it, and an apply that
// changes the very containers being printed.
#include <algorithm>
#include <optional>
#include <string>

#include "driver/master.h"
#include "efuns/sprintf.h"
#include "interpreter/value_printer.h"
#include "values/mapping.h"
#include "values/outbuffer.h"
#include "tests/unit/test_asm.h"

namespace {

using namespace asm_test;

enum class Naming {
    NAME,         // returns "the thing"
    NUMBER,       // returns 1: no name shown
    FAILS,        // divides by zero
    SPRINTF,      // returns sprintf("<%s>", "named")
    DROPS_INNER,  // v0[0] = 0, then returns "n"
    GROWS_MAPPING // v1[v2] = 1; v2++, then returns "n"
};

class FormatMaster : public Machine {
  protected:
    void make_master(Naming how) {
        ProgramBuilder b("secure/master.c");
        b.variables(3).declare("object_name", 1, 0);
        int name = b.string("the thing");
        int fmt = b.string("<%s>");
        int named = b.string("named");
        int short_name = b.string("n");
        Code &c = b.code("object_name");
        switch (how) {
        case Naming::NAME:
            c.str(name).ret();
            break;
        case Naming::NUMBER:
            c.one().ret();
            break;
        case Naming::FAILS:
            c.one().zero().op(F_DIVIDE).ret();
            break;
        case Naming::SPRINTF:
            c.str(fmt).str(named).efunv(F_SPRINTF, 2).ret();
            break;
        case Naming::DROPS_INNER:
            c.zero().zero().global_lvalue(0).op(F_INDEX_LVALUE).op(F_VOID_ASSIGN);
            c.str(short_name).ret();
            break;
        case Naming::GROWS_MAPPING:
            c.one().global(2).global_lvalue(1).op(F_INDEX_LVALUE).op(F_VOID_ASSIGN);
            c.global_lvalue(2).op(F_INC);
            c.str(short_name).ret();
            break;
        }
        master_prog = b.build();
        master.emplace(master_prog, "secure/master");
        get_master_applies(master->ob);
        master_ob = master->ob;
        ProgramBuilder t("obj/thing.c");
        t.declare("create", 0, 0);
        t.code("create").ret0();
        thing_prog = t.build();
        thing.emplace(thing_prog, "obj/thing");
    }
    void release_objects() {
        clear_ret();
        master_ob = nullptr;
        master.reset(); // its variables may hold the thing
        thing.reset();
        if (thing_prog) free_prog(thing_prog, 1);
        if (master_prog) free_prog(master_prog, 1);
        thing_prog = master_prog = nullptr;
    }
    void TearDown() override {
        release_objects();
        Machine::TearDown();
    }
    svalue_t thing_value() {
        thing->ob->ref++;
        return svalue_t{T_OBJECT, 0, 0, {.ob = thing->ob}};
    }
    std::string printed(svalue_t v) {
        outbuffer_t out;
        outbuf_zero(&out);
        svalue_to_string(&v, &out, 0, 0, 0);
        std::string text(out.buffer ? out.buffer : "", size_t(out.real_size));
        if (out.buffer) free_malloc_string(out.buffer);
        return text;
    }
    std::string formatted(const char *format, svalue_t v) {
        char *text = string_print_formatted(format, 1, &v);
        std::string s = text ? text : "";
        if (text) free_malloc_string(text);
        return s;
    }
    svalue_t *var(int i) { return &master->ob->variables[i]; }

    program_t *master_prog = nullptr, *thing_prog = nullptr;
    std::optional<TestObject> master, thing;
};

TEST_F(FormatMaster, TheMastersNameStandsBesideTheObject) {
    make_master(Naming::NAME);
    svalue_t v = thing_value();
    EXPECT_EQ(printed(v), "/obj/thing (\"the thing\")");
    EXPECT_EQ(formatted("[%O]", v), "[/obj/thing (\"the thing\")]");
    free_svalue(&v, "test");
}

TEST_F(FormatMaster, NoNameUnlessTheAnswerIsAString) {
    for (Naming how : {Naming::NUMBER, Naming::FAILS}) {
        make_master(how);
        svalue_t v = thing_value();
        testing::internal::CaptureStderr(); // the failing apply's report
        std::string text = printed(v);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(text, "/obj/thing");
        free_svalue(&v, "test");
        release_objects();
    }
}

TEST_F(FormatMaster, RunawayFlagsKeepTheMasterOut) {
    make_master(Naming::NAME);
    svalue_t v = thing_value();
    max_eval_error = 1;
    EXPECT_EQ(printed(v), "/obj/thing");
    max_eval_error = 0;
    {
        print_without_applies quiet;
        EXPECT_EQ(printed(v), "/obj/thing");
    }
    EXPECT_EQ(printed(v), "/obj/thing (\"the thing\")");
    free_svalue(&v, "test");
}

// The apply formats text itself: the inner sprintf runs on a state of its
// own and the outer one carries on where it was.
TEST_F(FormatMaster, NestedSprintfInsideTheApply) {
    make_master(Naming::SPRINTF);
    array_t *a = allocate_array(2);
    a->item[0] = thing_value();
    a->item[1] = thing_value();
    svalue_t v{T_ARRAY, 0, 0, {.arr = a}};
    EXPECT_EQ(formatted("%-=40O|\n", v), "({ /* sizeof() == 2 */                  |\n"
                                         "  /obj/thing (\"<named>\"),\n"
                                         "  /obj/thing (\"<named>\")\n"
                                         "})\n");
    EXPECT_EQ(sprintf_state, nullptr);
    free_svalue(&v, "test");
}

// The apply drops the only other reference to the array being walked: the
// printer's own reference keeps it alive to the end of its walk.
TEST_F(FormatMaster, ApplyReleasingTheArrayBeingPrinted) {
    make_master(Naming::DROPS_INNER);
    int arrays = num_arrays;
    array_t *inner = allocate_array(2);
    inner->item[0] = thing_value();
    inner->item[1] = thing_value();
    array_t *outer = allocate_array(1);
    outer->item[0] = svalue_t{T_ARRAY, 0, 0, {.arr = inner}};
    *var(0) = svalue_t{T_ARRAY, 0, 0, {.arr = outer}};
    outer->ref++; // the printed value's reference
    svalue_t v{T_ARRAY, 0, 0, {.arr = outer}};
    EXPECT_EQ(printed(v), "({ /* sizeof() == 1 */\n"
                          "  ({ /* sizeof() == 2 */\n"
                          "    /obj/thing (\"n\"),\n"
                          "    /obj/thing (\"n\")\n"
                          "  })\n"
                          "})");
    EXPECT_EQ(outer->item[0].type, T_NUMBER) << "the apply did release it";
    EXPECT_EQ(num_arrays, arrays + 1) << "the inner array went with the walk";
    free_svalue(&v, "test");
}

// The apply adds entries while the mapping is printed (growing its table):
// exactly the entries that were there are printed.
TEST_F(FormatMaster, ApplyGrowingTheMappingBeingPrinted) {
    make_master(Naming::GROWS_MAPPING);
    mapping_t *m = allocate_mapping(4);
    svalue_t object_key = thing_value();
    *find_for_insert(m, &object_key, 1) = number(0);
    free_svalue(&object_key, "test");
    for (int k = 1; k < 8; k++) {
        svalue_t key = number(k);
        *find_for_insert(m, &key, 1) = thing_value();
    }
    *var(1) = svalue_t{T_MAPPING, 0, 0, {.map = m}};
    *var(2) = number(1000);
    m->ref++;
    svalue_t v{T_MAPPING, 0, 0, {.map = m}};
    std::string text = printed(v);
    EXPECT_EQ(text.rfind("([ /* sizeof() == 8 */\n", 0), 0u) << text;
    size_t entries = 0;
    for (size_t at = text.find(" : "); at != std::string::npos; at = text.find(" : ", at + 1))
        entries++;
    EXPECT_EQ(entries, 8u) << text;
    size_t names = 0;
    for (size_t at = text.find("(\"n\")"); at != std::string::npos;
         at = text.find("(\"n\")", at + 1))
        names++;
    EXPECT_EQ(names, 8u) << "every object was named";
    EXPECT_EQ(MAP_COUNT(m), 16u) << "the apply added one entry a name";
    free_svalue(&v, "test");
}

} // namespace
