// Set-up for the operator and lvalue tests: values written as short texts,
// rendered back as texts, and a fixture that checks every block is released.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "compiler/efun_table.h"
#include "base/config.h"
#include "base/errors.h"
#include "values/object.h"
#include "values/array.h"
#include "values/buffer.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "interpreter/lvalue.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/svalue.h"
#include "values/value_stack.h"
#include "tests/unit/driver_fixture.h"

namespace optest {

// An object that tests may hold values of; never destructed or freed.
inline object_t *test_object() {
    // The storage is raw bytes and no constructor runs, so a test may use just the two fields set
    // here. Each call sets them again: a flag raised on the object is lost at the next call,
    // including the one made by parsing an "ob" text. The count of 2^30 keeps ordinary releases
    // far from zero.
    alignas(object_t) static unsigned char storage[sizeof(object_t)];
    auto *ob = reinterpret_cast<object_t *>(storage);
    ob->ref = 1u << 30;
    ob->flags = 0;
    return ob;
}

// A value from its text, holding its own references:
//   7, -2147483648        numbers; u0 the undefined zero
//   1.5, -0.0, nan, inf   floats
//   'ab'                  a malloced string; c'ab' constant, h'ab' shared
//   ({1,'a',({2})})       an array
//   ([1:2,'k':'v'])       a mapping
//   buf(1,2,255)          a buffer
//   ob                    an object
class spec_parser {
  public:
    explicit spec_parser(const std::string &text) : s(text) {}
    // Text left over after one complete value fails the test but does not stop it; the value read
    // so far is still returned and owned by the caller.
    svalue_t parse() {
        svalue_t v = value();
        if (i != s.size()) ADD_FAILURE() << "trailing text in value spec " << s;
        return v;
    }

  private:
    // A reference, not a copy: the caller's text must outlive the parser. make() meets this by
    // parsing within a single expression.
    const std::string &s;
    size_t i = 0;

    // Advances only on a match, so callers can try one token after another from the same position.
    bool eat(const char *tok) {
        size_t n = strlen(tok);
        if (s.compare(i, n, tok) != 0) return false;
        i += n;
        return true;
    }

    // Expects i on the opening quote and leaves it after the closing one. For 'ab' at position 0
    // the end is found at 3, two characters are taken and i becomes 4. There are no escapes, so a
    // text cannot contain a quote.
    std::string quoted() {
        size_t end = s.find('\'', i + 1);
        std::string t = s.substr(i + 1, end - i - 1);
        i = end + 1;
        return t;
    }

    // Recursive descent by prefix: each form is recognised by its first characters, and what
    // matches none of them is read as a number. "-inf" has to be tried before that, since the
    // number scan would accept its minus sign.
    svalue_t value() {
        svalue_t v{};
        if (eat("u0")) return const0u;
        if (eat("nan")) return real(NAN);
        if (eat("-inf")) return real(-INFINITY);
        if (eat("inf")) return real(INFINITY);
        if (eat("ob")) {
            v.type = T_OBJECT;
            v.u.ob = test_object();
            v.u.ob->ref++;
            return v;
        }
        if (eat("buf(")) {
            std::vector<int> bytes;
            while (!eat(")")) {
                bytes.push_back(static_cast<int>(strtol(s.c_str() + i, nullptr, 10)));
                while (s[i] != ',' && s[i] != ')')
                    i++;
                eat(",");
            }
            buffer_t *b = allocate_buffer(static_cast<int>(bytes.size()));
            for (size_t k = 0; k < bytes.size(); k++)
                b->item[k] = static_cast<unsigned char>(bytes[k]);
            v.type = T_BUFFER;
            v.u.buf = b;
            return v;
        }
        if (eat("({")) {
            // The items already own their references, so the plain copy into the array moves them
            // there. Releasing them here as well would drop each one twice.
            std::vector<svalue_t> items;
            while (!eat("})")) {
                items.push_back(value());
                eat(",");
            }
            array_t *a = int_allocate_empty_array(static_cast<int>(items.size()));
            std::copy(items.begin(), items.end(), a->item);
            v.type = T_ARRAY;
            v.u.arr = a;
            return v;
        }
        if (eat("([")) {
            mapping_t *m = allocate_mapping(0);
            while (!eat("])")) {
                svalue_t key = value();
                eat(":");
                svalue_t val = value();
                eat(",");
                svalue_t *slot = find_for_insert(m, &key, 1);
                *slot = val;
                // The value was moved into its slot, but the key was only lent to the lookup, so
                // the reference taken by value() is given back here.
                free_svalue(&key, "spec");
            }
            v.type = T_MAPPING;
            v.u.map = m;
            return v;
        }
        int kind = STRING_MALLOC;
        if (eat("c'")) {
            kind = STRING_CONSTANT;
            // Steps back onto the quote that eat() consumed with the prefix, because quoted()
            // starts from it.
            i--;
        } else if (eat("h'")) {
            kind = STRING_SHARED;
            i--;
        }
        if (s[i] == '\'') {
            std::string t = quoted();
            v.type = T_STRING;
            v.subtype = static_cast<int16_t>(kind);
            if (kind == STRING_SHARED) {
                v.u.string = make_shared_string(t.c_str());
            } else if (kind == STRING_CONSTANT) {
                v.u.string = constant_text(t);
            } else {
                char *p = int_new_string(t.size());
                memcpy(p, t.c_str(), t.size() + 1);
                v.u.string = p;
            }
            return v;
        }
        size_t end = i;
        while (end < s.size() && (isdigit(static_cast<unsigned char>(s[end])) || s[end] == '-' ||
                                  s[end] == '.' || s[end] == 'e'))
            end++;
        std::string num = s.substr(i, end - i);
        i = end;
        // Only a point makes a float, so an exponent needs one too: 1.0e5 is a float, while 1e5
        // would be read as the integer 1.
        if (num.find('.') != std::string::npos) return real(strtof(num.c_str(), nullptr));
        v.type = T_NUMBER;
        v.u.number = static_cast<int32_t>(strtoll(num.c_str(), nullptr, 10));
        return v;
    }

    static svalue_t real(float f) {
        svalue_t v{};
        v.type = T_REAL;
        v.u.real = f;
        return v;
    }

    // Constant texts live as long as the tests.
    static const char *constant_text(const std::string &t) {
        // A deque does not move its elements when it grows at the end, so pointers handed out
        // earlier stay valid. In a vector, short texts stored inside the string objects would
        // move.
        static std::deque<std::string> keep;
        return keep.emplace_back(t).c_str();
    }
};

inline svalue_t make(const std::string &spec) {
    return spec_parser(spec).parse();
}

// The stack slot takes over the value's references, so popping it is the only release needed.
inline void push_spec(const std::string &spec) {
    check_stack(1);
    *++sp = make(spec);
}

// Declared ahead because render() and render_mapping() call each other for nested values.
inline std::string render(const svalue_t *v);

inline std::string render_mapping(const mapping_t *m) {
    std::vector<std::string> pairs;
    // table_size is the index of the last bucket, not the number of buckets, hence the <=. Bucket
    // order depends on hashing, so the pairs are sorted as texts below; expected mappings must be
    // written in that order.
    for (uint32_t b = 0; b <= m->table_size; b++)
        for (mapping_node_t *n = m->table[b]; n; n = n->next)
            pairs.push_back(render(&n->values[0]) + ":" + render(&n->values[1]));
    std::sort(pairs.begin(), pairs.end());
    std::string out = "([";
    for (size_t k = 0; k < pairs.size(); k++)
        out += (k ? "," : "") + pairs[k];
    return out + "])";
}

// The text of a value, in the notation of make(); floats as f:<%g>.
inline std::string render(const svalue_t *v) {
    char buf[64];
    switch (v->type) {
    case T_NUMBER:
        // The undefined zero gets its own text, so a test can tell a missing mapping entry from a
        // stored 0.
        if (v->subtype == NUMBER_UNDEFINED) return "u0";
        return std::to_string(v->u.number);
    case T_REAL:
        // The f: prefix keeps the float 2 (f:2) apart from the integer 2, which matters where an
        // operator converts between them.
        snprintf(buf, sizeof buf, "f:%g", static_cast<double>(v->u.real));
        return buf;
    case T_STRING:
        return "'" + std::string(v->u.string, SVALUE_STRLEN(v)) + "'";
    case T_OBJECT:
        return "ob";
    case T_ARRAY: {
        std::string out = "({";
        for (uint32_t k = 0; k < v->u.arr->size; k++)
            out += (k ? "," : "") + render(&v->u.arr->item[k]);
        return out + "})";
    }
    case T_MAPPING:
        return render_mapping(v->u.map);
    case T_BUFFER: {
        std::string out = "buf(";
        for (uint32_t k = 0; k < v->u.buf->size; k++)
            out += (k ? "," : "") + std::to_string(v->u.buf->item[k]);
        return out + ")";
    }
    }
    return std::string("<") + type_name(v->type) + ">";
}

// The message of the run-time error that f raises, without its "*"; or the
// rendered top of the stack when it raises none.
template <class F> std::string outcome(F &&f) {
    // The unwinding stops here and the value stack is left as it was when the error was raised, so
    // the caller has to pop the remaining operands.
    try {
        f();
    } catch (const error_unwind &) {
        return error_text[0] == '*' ? error_text + 1 : error_text;
    }
    return render(sp);
}

// An expected outcome matches exactly, except that a bad-argument message is
// compared up to its printed value (" Got: "), which the value printer makes.
inline void expect_outcome(const std::string &expected, const std::string &got) {
    const std::string got_marker = " Got: ";
    // The length is tested first because the subtraction after it is unsigned and would wrap for a
    // short text.
    if (expected.size() >= got_marker.size() &&
        expected.compare(expected.size() - got_marker.size(), got_marker.size(), got_marker) == 0)
        EXPECT_EQ(got.substr(0, expected.size()), expected);
    else
        EXPECT_EQ(got, expected);
}

// Limits of 1000 for every container; every test leaves the stack empty and
// every block it made released, references and held temporaries included.
class OperatorTest : public driver_test::DriverTest {
  protected:
    void SetUp() override {
        // The base set-up comes first, so that the limits set below stay in force and the counters
        // recorded are those the test body starts from.
        DriverTest::SetUp();
        config_int[CFG_MAX_MAPPING_SIZE - BASE_CONFIG_INT] = 1000;
        max_array_size = 1000;
        max_buffer_size = 1000;
        max_string_length = 1000;
        csp = &control_stack[1];
        arrays = num_arrays;
        mappings = num_mappings;
        strings = allocd_strings;
        // set_var() and TearDown() release the old contents of each variable, so every one must
        // hold a valid value before the test body runs.
        for (auto &v : vars)
            v = const0;
    }
    void TearDown() override {
        // Everything that can hold a reference is let go before the counters are compared: the
        // stack, then the variables, then the temporaries kept for lvalues. Checking earlier would
        // report live values as leaks.
        while (sp >= start_of_stack)
            pop_stack();
        for (auto &v : vars)
            free_svalue(&v, "test");
        release_lvalue_temporaries();
        EXPECT_EQ(num_lvalue_temporaries, 0) << "lvalue temporaries still held";
        EXPECT_EQ(global_ref_list, nullptr) << "reference records left alive";
        EXPECT_EQ(num_arrays, arrays) << "arrays leaked or over-released";
        EXPECT_EQ(num_mappings, mappings) << "mappings leaked or over-released";
        EXPECT_EQ(allocd_strings, strings) << "strings leaked or over-released";
    }

    // Pushes an lvalue of variable k.
    void push_var_lvalue(int k) {
        check_stack(1);
        ++sp;
        sp->type = T_LVALUE;
        // The slot points straight at the variable, so an assignment through it shows in vars at
        // once.
        sp->u.lvalue = &vars[k];
    }
    void set_var(int k, const std::string &spec) {
        // The old value is released before it is overwritten; otherwise the counters in TearDown()
        // would not balance.
        free_svalue(&vars[k], "test");
        vars[k] = make(spec);
    }

    svalue_t vars[4];
    // Counts taken in SetUp(), so that blocks existing before the test are not held against it.
    int arrays = 0, mappings = 0, strings = 0;
};

} // namespace optest
