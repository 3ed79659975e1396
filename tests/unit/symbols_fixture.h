// A compile in progress for the symbol-table and type tests: fresh work
// areas, the messages it reported, and programs assembled from its tables the
// way the compile driver assembles them, so that later compiles inherit them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/compile_state.h"
#include "compiler/efun_table.h"
#include "compiler/ident_table.h"
#include "compiler/parse_tree.h"
#include "compiler/program.h"
#include "compiler/program_assembly.h"
#include "compiler/scratchpad.h"
#include "compiler/symbols.h"
#include "compiler/types.h"
#include "base/config.h"
#include "base/xalloc.h"
#include "interpreter/bytecode.h"
#include "values/stralloc.h"
#include "tests/unit/driver_fixture.h"

// A shared-string table sized for tens of thousands of names while it
// lives; the configured size comes back afterwards.
class large_string_table {
  public:
    large_string_table() : saved_(config_int[CFG_HASH_TABLE_SIZE - BASE_CONFIG_INT]) {
        config_int[CFG_HASH_TABLE_SIZE - BASE_CONFIG_INT] = 1 << 16;
        init_strings();
    }
    ~large_string_table() {
        config_int[CFG_HASH_TABLE_SIZE - BASE_CONFIG_INT] = saved_;
        init_strings();
    }
    large_string_table(const large_string_table &) = delete;
    large_string_table &operator=(const large_string_table &) = delete;

  private:
    int32_t saved_;
};

class CompileTest : public driver_test::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        ::testing::internal::CaptureStderr();
        capturing = true;
        begin_compile("test/file.c");
    }

    void TearDown() override {
        if (current_file) end_compile();
        for (auto it = programs.rbegin(); it != programs.rend(); ++it)
            free_prog(*it, 1);
        programs.clear();
        if (capturing) ::testing::internal::GetCapturedStderr();
    }

    // Death tests capture the child's output themselves: only one capture
    // may be active.
    void stop_capture() {
        if (capturing) ::testing::internal::GetCapturedStderr();
        capturing = false;
    }

    // A compile of name begun as the compile driver begins one (the file
    // name is program string 0), with warnings on.
    void begin_compile(const char *name) {
        std::string copy = name;
        ::begin_compile(copy.data());
        pragmas = PRAGMA_WARNINGS;
        current_line = 1;
    }

    // Everything the compile holds is released, as after a failed compile.
    void end_compile() { abandon_compile(); }

    // The program the compile driver would build from the tables (no code):
    // own functions sorted by name address, the runtime index space with its
    // alias slots, and the kept tables. The compile ends.
    program_t *assemble() {
        std::vector<int> kept;
        for (int i = 0; i < num_own_functions(); i++)
            if (own_function(i)->address != -1) kept.push_back(i);
        std::sort(kept.begin(), kept.end(), [](int a, int b) {
            const char *x = own_function(a)->name, *y = own_function(b)->name;
            bool hx = x[0] == '#', hy = y[0] == '#';
            if (hx != hy) return hy;
            return reinterpret_cast<uintptr_t>(x) < reinterpret_cast<uintptr_t>(y);
        });
        uint32_t last_inherited = ::inherited_slots();
        std::vector<int> own_index(size_t(num_own_functions()), -1);
        for (size_t pos = 0; pos < kept.size(); pos++)
            own_index[size_t(kept[pos])] = int(last_inherited + pos);
        auto runtime_index = [&](const compiler_temp_t &r) {
            if (r.prog)
                return int(compile_inherit(r.offset)->function_index_offset +
                           r.function_index_offset);
            return own_index[size_t(r.u.index)];
        };
        std::vector<uint16_t> flags(last_inherited + kept.size(), 0);
        for (int i = 0; i < num_function_defs(); i++) {
            const compiler_temp_t *rec = function_def(i);
            int index = runtime_index(*rec);
            if (index < 0) continue;
            EXPECT_FALSE(rec->flags & FUNC_ALIAS) << "an alias heads a record";
            flags[size_t(index)] = rec->flags;
            for (const compiler_temp_t *n = rec->next; n; n = n->next) {
                int other = runtime_index(*n);
                if (other >= 0 && other != index)
                    flags[size_t(other)] = uint16_t(FUNC_ALIAS | index);
            }
        }
        const uint16_t *arg_index = reinterpret_cast<uint16_t *>(mem_block[AREA_ARG_INDEX].block);
        std::vector<uint16_t> type_start;
        for (int k : kept)
            type_start.push_back(arg_index[k]);
        uint32_t num_arg_types = mem_block[AREA_ARG_TYPES].current_size / sizeof(uint16_t);
        uint32_t num_vars = mem_block[AREA_VAR_NAMES].current_size / sizeof(char *);

        program_counts_t counts{};
        counts.last_inherited = last_inherited;
        counts.num_functions_defined = uint32_t(kept.size());
        counts.num_argument_types = num_arg_types;
        counts.num_classes = uint32_t(num_compile_classes());
        counts.num_class_members = uint32_t(num_compile_class_members());
        counts.num_strings = uint32_t(num_prog_strings());
        counts.num_variables_defined = num_vars;
        counts.num_inherited = uint32_t(num_compile_inherits());
        program_layout_t layout;
        program_t *prog = allocate_program(counts, &layout);
        prog->name = make_shared_string(current_file);
        std::vector<function_t> funcs;
        for (int k : kept) {
            funcs.push_back(*own_function(k));
            funcs.back().address = 0;
        }
        copy_program_part(prog, layout, PART_FUNCTIONS, funcs.data(),
                          funcs.size() * sizeof(function_t));
        copy_program_part(prog, layout, PART_FUNCTION_FLAGS, flags.data(), flags.size() * 2);
        copy_program_part(prog, layout, PART_ARGUMENT_TYPES, mem_block[AREA_ARG_TYPES].block,
                          num_arg_types * 2);
        if (num_arg_types)
            copy_program_part(prog, layout, PART_TYPE_START, type_start.data(),
                              type_start.size() * 2);
        copy_area(prog, layout, PART_CLASSES, AREA_CLASSES);
        copy_area(prog, layout, PART_CLASS_MEMBERS, AREA_CLASS_MEMBERS);
        for (int i = 0; i < num_prog_strings(); i++)
            EXPECT_NE(prog_string(i), nullptr) << "a program string slot is empty";
        copy_area(prog, layout, PART_STRINGS, AREA_STRINGS);
        copy_area(prog, layout, PART_VARIABLE_NAMES, AREA_VAR_NAMES);
        copy_area(prog, layout, PART_VARIABLE_TYPES, AREA_VAR_TYPES);
        copy_area(prog, layout, PART_INHERITS, AREA_INHERITS);
        for (uint32_t i = 0; i < prog->num_inherited; i++)
            reference_prog(prog->inherit[i].prog, "test");
        prog->num_variables_total = uint32_t(num_known_variables());
        prog->ref = 1;

        // The names and strings moved into the program; dropped functions
        // keep theirs, which the compile releases.
        for (int i = 0; i < num_own_functions(); i++)
            if (own_function(i)->address != -1) own_function(i)->name = make_shared_string("");
        mem_block[AREA_STRINGS].current_size = 0;
        mem_block[AREA_VAR_NAMES].current_size = 0;
        end_compile();
        programs.push_back(prog);
        return prog;
    }

    // Compiles a program from its pieces: a fresh compile runs body(), then
    // is assembled; the test's own compile resumes afterwards.
    template <typename F> program_t *compile(const char *name, F body) {
        std::string saved_file = current_file;
        int saved_errors = num_parse_error;
        end_compile();
        begin_compile(name);
        body();
        std::string reported = take_messages_text();
        EXPECT_EQ(num_parse_error, 0) << "compiling " << name << ": " << reported;
        program_t *prog = assemble();
        begin_compile(saved_file.c_str());
        num_parse_error = saved_errors;
        return prog;
    }

    // The grammar's inherit statement: the inherit record, then the classes,
    // variables and functions. Returns the initialiser's index or -1.
    int inherit(program_t *prog, int mods = 0) {
        if (!(mods & DECL_ACCESS_MASK)) mods |= DECL_IMPLICIT_PUBLIC;
        uint32_t first_slot = ::inherited_slots();
        inherit_t *inh =
            reinterpret_cast<inherit_t *>(allocate_in_mem_block(AREA_INHERITS, sizeof(inherit_t)));
        *inh = {};
        inh->prog = prog;
        inh->function_index_offset = first_slot;
        inh->variable_index_offset = uint32_t(num_known_variables());
        inh->type_mod = uint16_t(mods);
        copy_structures(prog);
        copy_variables(prog, mods);
        return copy_functions(prog, mods);
    }

    // A function with a body, declared as the grammar declares it: parameters
    // as locals, a prototype first, then the definition. Checked when type
    // is non-zero. Returns the definition index.
    int function(const char *name, int type, std::initializer_list<int> params = {},
                 int mods = DECL_IMPLICIT_PUBLIC, bool body = true) {
        exact_types = type;
        int n = 0;
        for (int p : params) {
            std::string pname = std::string(name) + "_arg" + std::to_string(n++);
            add_local_name(pname.c_str(), p);
        }
        char *shared = make_shared_string(name);
        int def = define_new_function(shared, n, 0, FUNC_PROTOTYPE | mods, type);
        if (body) def = define_new_function(shared, n, 0, mods, type);
        free_all_local_names(0);
        free_string(shared);
        exact_types = 0;
        return def;
    }

    // The grammar's class declaration: the name becomes a class first, then
    // its members are recorded. Returns the class index.
    struct member_decl {
        const char *name;
        int type;
    };
    int declare_class(const char *name, std::initializer_list<member_decl> members) {
        int which = num_compile_classes();
        int string = store_prog_string(name);
        ident_hash_elem_t *ihe = find_or_add_ident(name, IDENT_ADD_GLOBAL | IDENT_ADD_COPY);
        ihe->sem_value++;
        ihe->dn.class_num = int16_t(which);
        int first = num_compile_class_members();
        for (const member_decl &m : members) {
            auto *e = reinterpret_cast<class_member_entry_t *>(
                allocate_in_mem_block(AREA_CLASS_MEMBERS, sizeof(class_member_entry_t)));
            e->name = uint16_t(store_prog_string(m.name));
            e->type = uint16_t(m.type);
        }
        auto *c = reinterpret_cast<class_def_t *>(
            allocate_in_mem_block(AREA_CLASSES, sizeof(class_def_t)));
        *c = {};
        c->name = uint16_t(string);
        c->size = uint16_t(members.size());
        c->index = uint16_t(first);
        return which;
    }

    // The record and function of a name known to the compile.
    compiler_temp_t *record(const char *name) {
        ident_hash_elem_t *ihe = lookup_ident(name);
        if (!ihe || ihe->dn.function_num < 0) return nullptr;
        return function_def(ihe->dn.function_num);
    }

    // The messages reported since the last call, each without its
    // "/file line N: " prefix (warnings keep "Warning: ").
    std::vector<std::string> take_messages() {
        std::string text = take_raw();
        std::vector<std::string> out;
        size_t at = 0;
        while (at < text.size()) {
            size_t nl = text.find('\n', at);
            std::string line =
                text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            at = nl == std::string::npos ? text.size() : nl + 1;
            size_t mark = line.find(" line ");
            size_t colon = mark == std::string::npos ? mark : line.find(": ", mark);
            if (!line.empty() && line[0] == '/' && colon != std::string::npos)
                out.push_back(line.substr(colon + 2));
            else if (!out.empty())
                out.back() += "\n" + line;
            else
                out.push_back(line);
        }
        return out;
    }
    // Everything written since the last call, as it was written.
    std::string take_raw() {
        if (!capturing) return "";
        std::string text = ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        return text;
    }
    std::string take_messages_text() {
        std::string all;
        for (const std::string &m : take_messages())
            all += "[" + m + "]";
        return all;
    }

    // Expression nodes of a given compile-time type.
    static parse_node_t *expr(int type) {
        parse_node_t *n = new_node();
        n->kind = NODE_CALL_1; // a call: it has an effect of its own
        n->v.number = F_CALL;
        n->type = uint8_t(type);
        return n;
    }
    static parse_node_t *args(std::initializer_list<parse_node_t *> items, int spread_at = -1) {
        parse_node_t *list = nullptr;
        int i = 0;
        for (parse_node_t *e : items)
            list = add_list_element(list, e, i++ == spread_at);
        return list;
    }
    static parse_node_t *call_node(parse_node_t *arguments) {
        parse_node_t *n = new_node();
        n->r.expr = arguments;
        return n;
    }
    static int efun_index(const char *name) {
        for (int i = 0; i < NUM_PREDEFS; i++)
            if (std::strcmp(predefs[i].word, name) == 0) return i;
        ADD_FAILURE() << "no efun " << name;
        return -1;
    }

    std::vector<program_t *> programs;
    bool capturing = false;

  private:
    static void copy_area(program_t *prog, const program_layout_t &layout, program_part_t part,
                          int area) {
        copy_program_part(prog, layout, part, mem_block[area].block, mem_block[area].current_size);
    }
};
