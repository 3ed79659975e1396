// Inheritance as the compiler builds it: inherited functions, variables,
// classes and initialisers, calls through "::", the references a new
// program takes on what it inherits; and the compiler's use of the master
// (valid_override, log_error). They need the object table and the master
// object; until those are built this file compiles to nothing.
#include "tests/unit/vyn_run.h"

#if defined(VYN_RUN_OBJECT_TABLE) && __has_include("driver/master.h")
#include "driver/master.h"

namespace {

class CompileInherit : public VynRunTest {};

TEST_F(CompileInherit, InheritedFunctionsAndVariables) {
    ASSERT_NE(
        load("base", "int b = 7;\nint get() { return b; }\nint twice(int x) { return 2 * x; }\n"),
        nullptr);
    compiled_t r = compile(
        "inherit \"base\";\nint own = 3;\nint f() { return get() * 10 + own + twice(own); }\n");
    ASSERT_NE(r.prog, nullptr) << r.messages;
    EXPECT_EQ(r.prog->num_inherited, 1u);
    EXPECT_EQ(r.prog->num_variables_total, 2u);
    EXPECT_EQ(r.prog->num_variables_defined, 1u);
    EXPECT_EQ(call(make_object(r.prog), "f"), "79");
}

// Initialisers of the inherits run first, in inherit order, then the own.
TEST_F(CompileInherit, InitialisersRunInInheritOrder) {
    ASSERT_NE(load("first", "string log = \"1\";\nstring get_log() { return log; }\n"), nullptr);
    ASSERT_NE(load("second", "string other = \"2\";\n"), nullptr);
    compiled_t r =
        compile("inherit \"first\";\ninherit \"second\";\nstring mine = log + other + \"3\";\n"
                "string f() { return mine; }\n");
    ASSERT_NE(r.prog, nullptr) << r.messages;
    EXPECT_EQ(call(make_object(r.prog), "f"), "\"123\"");
}

TEST_F(CompileInherit, ColonCallsReachTheInheritedDefinition) {
    ASSERT_NE(load("a", "string who() { return \"a\"; }\n"), nullptr);
    ASSERT_NE(load("b", "string who() { return \"b\"; }\n"), nullptr);
    compiled_t r = compile("inherit \"a\";\ninherit \"b\";\nstring who() { return \"me\"; }\n"
                           "string f() { return who() + ::who() + a::who() + b::who(); }\n");
    ASSERT_NE(r.prog, nullptr) << r.messages;
    // ::name searches the inherits in order: the first that defines it.
    EXPECT_EQ(call(make_object(r.prog), "f"), "\"meaab\"");
}

// An own prototype before the inherit: the inherited definition is used.
// An own definition before the inherit: it stays, calls through the
// inherited slot reach it.
TEST_F(CompileInherit, OverridesAcrossTheInherit) {
    ASSERT_NE(load("base", "int val() { return 1; }\nint calls_val() { return val(); }\n"),
              nullptr);
    compiled_t proto = compile("int val();\ninherit \"base\";\nint f() { return val(); }\n", "p.c");
    ASSERT_NE(proto.prog, nullptr) << proto.messages;
    EXPECT_EQ(call(make_object(proto.prog, "p"), "f"), "1");
    compiled_t own = compile(
        "inherit \"base\";\nint val() { return 2; }\nint f() { return calls_val(); }\n", "o.c");
    ASSERT_NE(own.prog, nullptr) << own.messages;
    EXPECT_EQ(call(make_object(own.prog, "o"), "f"), "2");
}

TEST_F(CompileInherit, InheritedClasses) {
    ASSERT_NE(load("shapes", "class point { int x; int y; }\n"), nullptr);
    compiled_t r =
        compile("inherit \"shapes\";\nint f() {\n  class point p = new(class point, x: 4);\n"
                "  return p->x;\n}\n");
    ASSERT_NE(r.prog, nullptr) << r.messages;
    EXPECT_EQ(call(make_object(r.prog), "f"), "4");
}

TEST_F(CompileInherit, PrivateInheritedFunctionIsHidden) {
    ASSERT_NE(load("base", "private int secret() { return 1; }\nint open() { return secret(); }\n"),
              nullptr);
    compiled_t r = compile("inherit \"base\";\nint f() {\n  return secret();\n}\n");
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_NE(r.messages.find("Illegal to call inherited private function 'secret'"),
              std::string::npos)
        << r.messages;
}

// A compile takes one reference on each inherit; a failed one takes none.
TEST_F(CompileInherit, ReferencesOfTheInheritedProgram) {
    object_t *base = load("base", "int get() { return 1; }\n");
    ASSERT_NE(base, nullptr);
    uint32_t before = base->prog->ref;
    compiled_t bad = compile("inherit \"base\";\nint f() { return nosuch; }\n", "bad.c");
    EXPECT_EQ(bad.prog, nullptr);
    EXPECT_EQ(base->prog->ref, before);
    compiled_t good = compile("inherit \"base\";\nint f() { return get(); }\n", "good.c");
    ASSERT_NE(good.prog, nullptr) << good.messages;
    EXPECT_EQ(base->prog->ref, before + 1);
}

} // namespace

namespace {

// With a master: efun:: overrides go through its valid_override, and the
// compile errors through its log_error.
class CompileWithMaster : public VynRunTest {
  protected:
    void TearDown() override {
        if (master_ob) {
            master_ob->ref--;
            master_ob = nullptr;
        }
        VynRunTest::TearDown();
    }
    object_t *start_master(const std::string &src) {
        object_t *m = load("master", src);
        if (m) set_master(m);
        return m;
    }
};

TEST_F(CompileWithMaster, ValidOverrideDecides) {
    ASSERT_NE(start_master("string *asked = ({ });\n"
                           "int valid_override(string file, string fun, string main) {\n"
                           "  asked += ({ file + \" \" + fun + \" \" + main });\n"
                           "  return fun != \"sizeof\";\n}\n"
                           "string *get_asked() { return asked; }\n"),
              nullptr);
    compiled_t ok = compile("int f() { return efun::strlen(\"abc\"); }\n", "dir/ok.c");
    EXPECT_NE(ok.prog, nullptr) << ok.messages;
    compiled_t refused = compile("int f() {\n  return efun::sizeof(({ 1 }));\n}\n", "dir/no.c");
    EXPECT_EQ(refused.prog, nullptr);
    EXPECT_EQ(call(master_ob, "get_asked"),
              "({ \"/dir/ok strlen /dir/ok.c\", \"/dir/no sizeof /dir/no.c\" })");
}

TEST_F(CompileWithMaster, MissingOrFailingApplyRefuses) {
    ASSERT_NE(start_master("int other() { return 1; }\n"), nullptr);
    compiled_t r = compile("int f() {\n  return efun::strlen(\"a\");\n}\n");
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_NE(r.messages.find("/test.c line 2: Invalid simulated efunction override"),
              std::string::npos)
        << r.messages;
}

TEST_F(CompileWithMaster, ErrorsGoToLogError) {
    ASSERT_NE(
        start_master("string *logged = ({ });\n"
                     "void log_error(string file, string text) { logged += ({ file, text }); }\n"
                     "string *get_logged() { return logged; }\n"),
        nullptr);
    compiled_t r = compile("int f() {\n  return x;\n}\n");
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_EQ(r.messages, "");
    EXPECT_EQ(call(master_ob, "get_logged"),
              "({ \"/test.c\", \"/test.c line 2: Undefined variable 'x'\\n\" })");
}

// Code that the compiler runs (a master apply) cannot start another compile.
TEST_F(CompileWithMaster, NoCompileDuringACompile) {
    write_file("other.c", "int g() { return 1; }\n");
    int saved = config_int[CFG_INHERIT_CHAIN_SIZE - BASE_CONFIG_INT];
    config_int[CFG_INHERIT_CHAIN_SIZE - BASE_CONFIG_INT] = 10;
    ASSERT_NE(start_master("int valid_override(string file, string fun, string main) {\n"
                           "  load_object(\"/other\");\n  return 1;\n}\n"),
              nullptr);
    compiled_t r = compile("int f() {\n  return efun::strlen(\"a\");\n}\n");
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_NE(r.messages.find("Object cannot be loaded during compilation."), std::string::npos)
        << r.messages;
    EXPECT_NE(r.messages.find("Invalid simulated efunction override"), std::string::npos)
        << r.messages;
    config_int[CFG_INHERIT_CHAIN_SIZE - BASE_CONFIG_INT] = saved;
}

} // namespace

#endif
