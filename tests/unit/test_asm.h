// A small bytecode assembler for interpreter tests: programs with functions,
// strings, variables and inherits built by hand, objects to run them in, and
// a substitute efun table.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/efun_table.h"
#include "compiler/program.h"
#include "compiler/program_check.h"
#include "base/config.h"
#include "base/errors.h"
#include "driver/error_report.h"
#include "driver/master.h"
#include "values/object.h"
#include "base/xalloc.h"
#include "interpreter/apply.h"
#include "values/array.h"
#include "values/buffer.h"
#include "interpreter/bytecode.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "values/stralloc.h"
#include "values/value_stack.h"
#include "tests/unit/driver_fixture.h"

namespace asm_test {

// ==== Code of one function ====

class Code {
  public:
    std::vector<uint8_t> bytes;

    Code &op(int o) { return u8(o); }
    Code &u8(int v) {
        bytes.push_back(uint8_t(v));
        return *this;
    }
    Code &u16(int v) {
        uint8_t b[2];
        write_u16(b, uint16_t(v));
        bytes.insert(bytes.end(), b, b + 2);
        return *this;
    }
    Code &i32(int32_t v) {
        uint8_t b[4];
        write_i32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
        return *this;
    }
    Code &f32(float v) {
        uint8_t b[4];
        write_f32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
        return *this;
    }

    // Labels: a branch names a label; bind() places it. Offsets are patched
    // when the code is placed, forward from the field or back to it.
    int label() {
        labels.push_back(-1);
        return int(labels.size()) - 1;
    }
    Code &bind(int l) {
        labels[l] = int(bytes.size());
        return *this;
    }
    Code &branch(int opcode, int l) {
        op(opcode);
        fixups.push_back({int(bytes.size()), l});
        return u16(0);
    }
    // A u16 operand holding the distance from the field to label l (catch
    // ends, loop tests).
    Code &offset_to(int l) {
        fixups.push_back({int(bytes.size()), l});
        return u16(0);
    }

    // Common instructions.
    Code &num(int32_t n) { return op(F_NUMBER).i32(n); }
    Code &zero() { return op(F_CONST0); }
    Code &one() { return op(F_CONST1); }
    Code &str(int index) { return op(F_SHORT_STRING).u8(index); }
    Code &local(int n) { return op(F_LOCAL).u8(n); }
    Code &local_lvalue(int n) { return op(F_LOCAL_LVALUE).u8(n); }
    Code &global(int n) { return op(F_GLOBAL).u8(n); }
    Code &global_lvalue(int n) { return op(F_GLOBAL_LVALUE).u8(n); }
    Code &assign_local(int n) { return op(F_VOID_ASSIGN_LOCAL).u8(n); }
    Code &call(int index, int nargs) { return op(F_CALL).u16(index).u8(nargs); }
    Code &ret() { return op(F_RETURN); }
    Code &ret0() { return op(F_RETURN_ZERO); }
    Code &efun(int opcode, int nargs) {
        if (opcode <= EFUN_ONE_BYTE_MAX) return op(opcode);
        if (nargs <= 3) return op(F_EFUN0 + nargs).u8(opcode - EFUN_PREFIX_BASE);
        return op(F_EFUNV).u8(nargs).u8(opcode - EFUN_PREFIX_BASE);
    }
    Code &efunv(int opcode, int nargs) {
        return op(F_EFUNV).u8(nargs).u8(opcode - EFUN_PREFIX_BASE);
    }
    // catch { body } as F_CATCH end, body, F_END_CATCH.
    template <class F> Code &catch_block(F &&body) {
        int end = label();
        op(F_CATCH);
        offset_to(end);
        body(*this);
        op(F_END_CATCH);
        return bind(end);
    }

    // Patches the branches; the code is placed as is (offsets are relative).
    void resolve() {
        for (const Fixup &f : fixups) {
            int target = labels.at(f.label);
            if (target < 0) ADD_FAILURE() << "unbound label " << f.label;
            int value = target >= f.at ? target - f.at : f.at - target;
            write_u16(&bytes[f.at], uint16_t(value));
        }
        fixups.clear();
    }

  private:
    struct Fixup {
        int at, label;
    };
    std::vector<int> labels;
    std::vector<Fixup> fixups;
};

// ==== Programs ====

// A program under construction. Declare every function first (the table
// order, and so every runtime index, follows the names' addresses), then
// write the bodies, then build.
class ProgramBuilder {
  public:
    explicit ProgramBuilder(const char *name) : name_(name) { strings_.push_back(name); }

    // Inherits come first in the runtime index space and the variables.
    ProgramBuilder &inherit(program_t *parent, int type_mod = DECL_IMPLICIT_PUBLIC) {
        inherits_.push_back({parent, type_mod});
        return *this;
    }
    ProgramBuilder &declare(const char *fname, int num_arg, int num_local,
                            int flags = DECL_IMPLICIT_PUBLIC) {
        funcs_.push_back({fname, num_arg, num_local, flags, {}});
        sorted_ = false;
        return *this;
    }
    ProgramBuilder &variables(int n) {
        num_vars_ = n;
        return *this;
    }
    int string(const char *text) {
        for (size_t i = 0; i < strings_.size(); i++)
            if (strings_[i] == text) return int(i);
        strings_.push_back(text);
        return int(strings_.size()) - 1;
    }
    ProgramBuilder &classes(std::vector<int> member_counts) {
        class_sizes_ = std::move(member_counts);
        return *this;
    }

    int last_inherited() const {
        int n = 0;
        for (const Inh &ih : inherits_)
            n += inherited_slots(ih.prog);
        return n;
    }
    // The runtime index of an own function.
    int index(const char *fname) {
        sort();
        for (size_t i = 0; i < funcs_.size(); i++)
            if (funcs_[i].name == fname) return last_inherited() + int(i);
        ADD_FAILURE() << "no function " << fname;
        return -1;
    }
    // The runtime index, in this program, of function `slot` of inherit n.
    int inherited_index(int n, int slot) const {
        int off = 0;
        for (int i = 0; i < n; i++)
            off += inherited_slots(inherits_[i].prog);
        return off + slot;
    }
    Code &code(const char *fname) {
        sort();
        for (Func &f : funcs_)
            if (f.name == fname) return f.code;
        ADD_FAILURE() << "no function " << fname;
        static Code none;
        return none;
    }

    program_t *build() {
        sort();
        std::vector<uint8_t> code;
        std::vector<int> addresses;
        for (Func &f : funcs_) {
            f.code.resolve();
            addresses.push_back(int(code.size()));
            code.insert(code.end(), f.code.bytes.begin(), f.code.bytes.end());
        }
        int li = last_inherited();
        int inherited_vars = 0;
        for (const Inh &ih : inherits_)
            inherited_vars += int(ih.prog->num_variables_total);
        uint32_t members = 0;
        for (int s : class_sizes_)
            members += uint32_t(s);

        program_counts_t c{};
        c.program_size = uint32_t(code.size());
        c.last_inherited = uint32_t(li);
        c.num_functions_defined = uint32_t(funcs_.size());
        c.num_classes = uint32_t(class_sizes_.size());
        c.num_class_members = members;
        c.num_strings = uint32_t(strings_.size());
        c.num_variables_defined = uint32_t(num_vars_);
        c.num_inherited = uint32_t(inherits_.size());
        program_layout_t layout;
        program_t *prog = allocate_program(c, &layout);
        prog->name = make_shared_string(name_.c_str());
        copy_program_part(prog, layout, PART_CODE, code.data(), code.size());
        for (size_t i = 0; i < funcs_.size(); i++) {
            function_t &f = prog->function_table[i];
            f.name = funcs_[i].shared;
            ref_string(f.name);
            f.type = TYPE_MIXED;
            f.num_arg = uint8_t(funcs_[i].num_arg);
            f.num_local = uint8_t(funcs_[i].num_local);
            f.address = addresses[i];
            prog->function_flags[li + i] = uint16_t(funcs_[i].flags);
        }
        int slot = 0;
        int var_off = 0;
        for (size_t n = 0; n < inherits_.size(); n++) {
            program_t *p = inherits_[n].prog;
            inherit_t &ih = prog->inherit[n];
            ih.prog = p;
            reference_prog(p, "test inherit");
            ih.function_index_offset = uint32_t(slot);
            ih.variable_index_offset = uint32_t(var_off);
            ih.type_mod = uint16_t(inherits_[n].type_mod);
            for (int i = 0; i < inherited_slots(p); i++) {
                int pf = p->function_flags[i];
                prog->function_flags[slot + i] =
                    uint16_t(FUNC_INHERITED | (pf & ~(FUNC_INHERITED | FUNC_ALIAS)));
            }
            slot += inherited_slots(p);
            var_off += int(p->num_variables_total);
        }
        for (size_t i = 0; i < strings_.size(); i++)
            prog->strings[i] = make_shared_string(strings_[i].c_str());
        for (int i = 0; i < num_vars_; i++) {
            std::string vn = "v" + std::to_string(i);
            prog->variable_table[i] = make_shared_string(vn.c_str());
            prog->variable_types[i] = TYPE_MIXED | DECL_IMPLICIT_PUBLIC;
        }
        uint16_t first = 0;
        for (size_t i = 0; i < class_sizes_.size(); i++) {
            prog->classes[i] = {0, 0, uint16_t(class_sizes_[i]), first};
            first = uint16_t(first + class_sizes_[i]);
        }
        prog->num_variables_total = uint32_t(inherited_vars + num_vars_);
        prog->ref = 1; // the builder's caller holds it
        for (Func &f : funcs_)
            free_string(f.shared);
        // The interpreter runs only code that passed the load-time check;
        // so do the tests, but for the malformed code they make on purpose.
        if (checked_) {
            program_check_t check;
            if (!check_program(prog, &check))
                ADD_FAILURE() << "program " << name_ << " refused: " << check.problem;
        }
        return prog;
    }
    // Builds without the load-time check: for code whose run-time faults
    // a test wants to see.
    ProgramBuilder &unchecked() {
        checked_ = false;
        return *this;
    }

  private:
    struct Func {
        std::string name;
        int num_arg, num_local, flags;
        Code code;
        char *shared = nullptr;
    };
    struct Inh {
        program_t *prog;
        int type_mod;
    };

    static int inherited_slots(const program_t *p) {
        int n = int(p->last_inherited + p->num_functions_defined);
        if (p->num_functions_defined &&
            p->function_table[p->num_functions_defined - 1].name[0] == '#')
            n--;
        return n;
    }

    // Ordinary functions by name address, "#" names after them.
    void sort() {
        if (sorted_) return;
        for (Func &f : funcs_)
            if (!f.shared) f.shared = make_shared_string(f.name.c_str());
        std::stable_sort(funcs_.begin(), funcs_.end(), [](const Func &a, const Func &b) {
            bool ha = a.name[0] == '#', hb = b.name[0] == '#';
            if (ha != hb) return hb;
            return uintptr_t(a.shared) < uintptr_t(b.shared);
        });
        sorted_ = true;
    }

    std::string name_;
    std::vector<std::string> strings_;
    std::vector<Func> funcs_;
    std::vector<Inh> inherits_;
    std::vector<int> class_sizes_;
    int num_vars_ = 0;
    bool sorted_ = false;
    bool checked_ = true;
};

// ==== Objects ====

// A built program, holding the builder's reference.
struct Program {
    program_t *prog;
    explicit Program(ProgramBuilder &b) : prog(b.build()) {}
    ~Program() { free_prog(prog, 1); }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    operator program_t *() const { return prog; }
};

// An object of a built program; the test holds one reference and releases
// its program and variables at the end (objects are never freed by a count).
struct TestObject {
    object_t *ob;

    TestObject(program_t *prog, const char *name) {
        size_t n = prog->num_variables_total;
        ob = static_cast<object_t *>(xcalloc(1, sizeof(object_t) + n * sizeof(svalue_t)));
        ob->ref = 1;
        ob->name = int_string_copy(name);
        ob->prog = prog;
        reference_prog(prog, "test object");
        for (size_t i = 0; i < n; i++)
            ob->variables[i] = const0;
    }
    ~TestObject() {
        for (size_t i = 0; i < ob->prog->num_variables_total; i++)
            free_svalue(&ob->variables[i], "test object");
        free_prog(ob->prog, 1);
        free_malloc_string(ob->name);
        release_object_aux(ob);
        xfree(ob);
    }
    TestObject(const TestObject &) = delete;
    TestObject &operator=(const TestObject &) = delete;
};

// ==== Efuns ====

// Puts a table of efuns of the test's choosing in place of efun_table for
// the lifetime of the object.
class EfunTable {
  public:
    EfunTable() {
        std::copy(efun_table.begin(), efun_table.end(), table_.begin());
        saved_ = efun_dispatch;
        efun_dispatch = table_.data();
    }
    ~EfunTable() { efun_dispatch = saved_; }
    void set(int opcode, efun_function_t f) { table_[opcode - EFUN_BASE] = f; }

  private:
    std::array<efun_function_t, NUM_EFUNS> table_;
    const efun_function_t *saved_;
};

// ==== The machine ====

// A fresh machine for every test (the shared fixture's); each test leaves
// the stacks and contexts as it found them.
class Machine : public driver_test::DriverTest {
  protected:
    void TearDown() override {
        EXPECT_EQ(csp, control_stack - 1) << "the control stack is empty again";
        EXPECT_EQ(current_error_context, nullptr) << "every context was closed";
        while (sp >= start_of_stack)
            pop_stack();
        free_svalue(&apply_ret_value, "test");
        apply_ret_value = const0;
        clear_apply_cache();
        master_ob = nullptr;
    }

    // Runs fun in ob as the driver would, under a context of its own like
    // the main loop's; returns the error text or "" and leaves the result
    // (or nothing, after an error) in result.
    std::string run(object_t *ob, const char *fun, std::vector<svalue_t> args = {}) {
        free_svalue(&result_, "test");
        result_ = const0;
        bool missing = false;
        std::string err = driver_test::error_in([&] {
            for (svalue_t &v : args)
                push_svalue(&v);
            svalue_t *r = apply(fun, ob, int(args.size()), ORIGIN_DRIVER);
            if (!r)
                missing = true;
            else
                assign_svalue_no_free(&result_, r);
        });
        return missing ? "(no function)" : err;
    }
    // Lets go of the static result slot (before the objects it may hold go).
    static void clear_ret() {
        free_svalue(&apply_ret_value, "test");
        apply_ret_value = const0;
    }
    int result_number() const { return result_.type == T_NUMBER ? result_.u.number : -999999; }
    std::string result_string() const {
        return result_.type == T_STRING ? result_.u.string : "<not a string>";
    }
    svalue_t result_{};

    ~Machine() override { free_svalue(&result_, "test"); }
};

inline svalue_t number(int32_t n) {
    return svalue_t{T_NUMBER, 0, 0, {.number = n}};
}

} // namespace asm_test
