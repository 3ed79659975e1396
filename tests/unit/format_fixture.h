// Shared set-up for the formatted-output, value-printer and trace tests:
// objects, function pointers and the text of a printed value.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/efun_table.h"
#include "values/object.h"
#include "base/xalloc.h"
#include "interpreter/value_printer.h"
#include "values/funptr.h"
#include "values/outbuffer.h"
#include "container_fixture.h"

namespace format_test {

using namespace container_test;

class FormatTest : public ContainerTest {
  protected:
    void TearDown() override {
        for (object_t *ob : objects_)
            xfree(ob);
        objects_.clear();
        ContainerTest::TearDown();
    }
    // An object that lives until the end of the test (its count never falls
    // to 0 through a value).
    object_t *make_object(const char *name) {
        auto *ob = static_cast<object_t *>(xcalloc(1, sizeof(object_t)));
        ob->ref = 1000;
        ob->name = const_cast<char *>(name);
        objects_.push_back(ob);
        return ob;
    }

  private:
    std::vector<object_t *> objects_;
};

inline svalue_t obj_value(object_t *ob) {
    svalue_t v{};
    v.type = T_OBJECT;
    v.u.ob = ob;
    ob->ref++;
    return v;
}

// A function pointer made by hand, kept by the test (its count never falls
// to 0 through a value): release it with drop_funp.
inline funptr_t *make_funp(int type, object_t *owner, array_t *args) {
    auto *f = static_cast<funptr_t *>(xcalloc(1, sizeof(funptr_t)));
    f->hdr.ref = 1;
    f->hdr.type = static_cast<int16_t>(type);
    f->hdr.owner = owner;
    f->hdr.args = args;
    return f;
}

inline void drop_funp(funptr_t *f) {
    if (f->hdr.args) free_array(f->hdr.args);
    xfree(f);
}

inline svalue_t fun_value(funptr_t *f) {
    svalue_t v{};
    v.type = T_FUNCTION;
    v.u.fp = f;
    f->hdr.ref++;
    return v;
}

// The "%O" text of v.
inline std::string printed(svalue_t v, int indent = 0, int trailing = 0, int indent2 = 0) {
    outbuffer_t out;
    outbuf_zero(&out);
    svalue_to_string(&v, &out, indent, trailing, indent2);
    std::string text = out.buffer ? std::string(out.buffer, size_t(out.real_size)) : "";
    if (out.buffer) free_malloc_string(out.buffer);
    return text;
}

inline std::string blanks(int n) {
    return std::string(size_t(n), ' ');
}

} // namespace format_test
