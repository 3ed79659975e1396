// Test support for running compiled Vyn: an object record for a compiled
// program (variable initialiser run), a call of one of its functions by
// name, and the result rendered as text.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/errors.h"
#include "values/object.h"
#include "base/xalloc.h"
#include "interpreter/apply.h"
#include "values/array.h"
#include "values/buffer.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "values/mapping.h"
#include "values/value_stack.h"
#include "tests/unit/vyn_runner.h"

// With the object table built, test objects are real records entered under
// their names, so that other files can inherit them (VYN_RUN_OBJECT_TABLE).
#if __has_include("driver/object_table.h")
#include "driver/object_table.h"
#define VYN_RUN_OBJECT_TABLE 1
#endif

namespace vyn_run_detail {

#ifdef VYN_RUN_OBJECT_TABLE
inline object_t *new_record(program_t *prog, const char *name) {
    object_t *ob = get_empty_object(static_cast<int>(prog->num_variables_total));
    ob->name = make_object_name(name);
    return ob;
}
inline void free_record(object_t *ob) {
    ob->prog = nullptr;
    ob->flags |= O_DESTRUCTED;
    free_object(ob, "vyn test");
}
#else
inline object_t *new_record(program_t *prog, const char *name) {
    size_t n = prog->num_variables_total;
    auto *ob = static_cast<object_t *>(xcalloc(1, sizeof(object_t) + n * sizeof(svalue_t)));
    ob->ref = 1;
    ob->name = int_string_copy(name);
    for (size_t i = 0; i < n; i++)
        ob->variables[i] = const0;
    return ob;
}
inline void free_record(object_t *ob) {
    free_malloc_string(ob->name);
    release_object_aux(ob);
    xfree(ob);
}
#endif

} // namespace vyn_run_detail

// Renders a value: numbers and floats as written, strings quoted, arrays
// and mappings in literal form (mapping keys in sorted order of their text).
inline std::string render_value(const svalue_t *v) {
    char buf[64];
    switch (v->type) {
    case T_NUMBER:
        return std::to_string(v->u.number);
    case T_REAL:
        snprintf(buf, sizeof buf, "%g", static_cast<double>(v->u.real));
        return std::string(buf) + "f";
    case T_STRING:
        return "\"" + escape_text(v->u.string) + "\"";
    case T_ARRAY:
    case T_CLASS: {
        std::string s = v->type == T_ARRAY ? "({" : "<class>({";
        for (uint32_t i = 0; i < v->u.arr->size; i++)
            s += std::string(i ? ", " : " ") + render_value(&v->u.arr->item[i]);
        return s + (v->u.arr->size ? " })" : "})");
    }
    case T_MAPPING: {
        std::vector<std::string> pairs;
        mapping_t *m = v->u.map;
        for (uint32_t b = 0; b <= m->table_size; b++)
            for (mapping_node_t *n = m->table[b]; n; n = n->next)
                pairs.push_back(render_value(&n->values[0]) + ": " + render_value(&n->values[1]));
        std::sort(pairs.begin(), pairs.end());
        std::string s = "([";
        for (size_t i = 0; i < pairs.size(); i++)
            s += std::string(i ? ", " : " ") + pairs[i];
        return s + (pairs.empty() ? "])" : " ])");
    }
    case T_FUNCTION:
        return "<function>";
    case T_OBJECT:
        return "<object>";
    case T_BUFFER:
        return "<buffer>";
    default:
        return "<type " + std::to_string(v->type) + ">";
    }
}

// Compiles programs and runs their functions in object records made for
// them (objects proper are the object table's).
class VynRunTest : public VynCompileTest {
  protected:
    void SetUp() override {
        VynCompileTest::SetUp();
        max_cost = eval_cost = 1000000; // room for the longer programs
    }

    void TearDown() override {
        while (sp >= start_of_stack)
            pop_stack();
        free_svalue(&apply_ret_value, "vyn test");
        apply_ret_value = const0;
        clear_apply_cache();
        for (object_t *ob : objects_) {
#ifdef VYN_RUN_OBJECT_TABLE
            if (std::find(named_.begin(), named_.end(), ob) != named_.end()) remove_object_hash(ob);
#endif
            for (uint32_t i = 0; i < ob->prog->num_variables_total; i++)
                free_svalue(&ob->variables[i], "vyn test");
            free_prog(ob->prog, 1);
            vyn_run_detail::free_record(ob);
        }
        objects_.clear();
        named_.clear();
        VynCompileTest::TearDown();
    }

    // An object of prog with its variables initialised.
    object_t *make_object(program_t *prog, const char *name = "test") {
        object_t *ob = vyn_run_detail::new_record(prog, name);
        ob->prog = prog;
        reference_prog(prog, "vyn test");
        objects_.push_back(ob);
        std::string err = driver_test::error_in([&] { call___INIT(ob); });
        EXPECT_EQ(err, "") << "variable initialiser of " << name;
        return ob;
    }

    // Runs fun in ob; the result as text, or "error: <message>".
    std::string call(object_t *ob, const char *fun) {
        std::string out;
        std::string err = driver_test::error_in([&] {
            svalue_t *r = apply(fun, ob, 0, ORIGIN_DRIVER);
            out = r ? render_value(r) : "<no function>";
        });
        return err.empty() ? out : "error: " + err;
    }

    // Compiles src and runs fun: the result as text, or the compile messages.
    std::string run(const std::string &src, const char *fun = "f") {
        compiled_t r = compile(src);
        if (!r.prog) return "compile: " + r.messages;
        return call(make_object(r.prog), fun);
    }

#ifdef VYN_RUN_OBJECT_TABLE
    // Compiles src as the file name + ".c" and makes it the loaded object of
    // that name, so that other files can inherit it.
    object_t *load(const std::string &name, const std::string &src) {
        compiled_t r = compile(src, name + ".c");
        EXPECT_NE(r.prog, nullptr) << r.messages;
        if (!r.prog) return nullptr;
        object_t *ob = make_object(r.prog, name.c_str());
        enter_object_hash(ob);
        named_.push_back(ob);
        return ob;
    }
#endif

    std::vector<object_t *> objects_;
    std::vector<object_t *> named_; // entered in the object table
};
