// The simul_efun table: which functions of the simul_efun program become
// simul_efuns, their identifiers, and indices that stay stable across
// reloads of the simul_efun object.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "compiler/ident_table.h"
#include "compiler/program.h"
#include "base/config.h"
#include "driver/master.h"
#include "values/stralloc.h"
#include "values/svalue.h"
#include "tests/unit/driver_fixture.h"

namespace {

// A program with own functions only: {name, flags} each.
program_t *make_program(const std::vector<std::pair<const char *, int>> &functions) {
    program_counts_t counts{};
    counts.program_size = 1;
    counts.num_functions_defined = static_cast<uint32_t>(functions.size());
    program_layout_t layout;
    program_t *prog = allocate_program(counts, &layout);
    prog->name = make_shared_string("secure/simul_efun.c");
    for (size_t i = 0; i < functions.size(); i++) {
        prog->function_table[i].name = make_shared_string(functions[i].first);
        prog->function_flags[i] = static_cast<uint16_t>(functions[i].second);
    }
    reference_prog(prog, "test");
    return prog;
}

// The simul index of name, or -1 when it is no simul_efun.
int simul_index(const char *name) {
    ident_hash_elem_t *ihe = lookup_ident(name);
    if (!ihe || !(ihe->token & IDENT_SIMUL_EFUN)) return -1;
    return ihe->dn.simul_num;
}

using SimulEfunTable = driver_test::DriverTest;

TEST_F(SimulEfunTable, IndicesSurviveReloadsAndRemovedNamesKeepTheirRows) {
    program_t *first = make_program({{"t_alpha", 0},
                                     {"t_beta", DECL_PUBLIC},
                                     {"t_private", DECL_PRIVATE},
                                     {"t_protected", DECL_PROTECTED},
                                     {"t_hidden", DECL_HIDDEN},
                                     {"t_prototype", FUNC_PROTOTYPE},
                                     {"t_undefined", FUNC_UNDEFINED}});
    int before = num_simul_efun;
    get_simul_efuns(first);
    ASSERT_EQ(num_simul_efun, before + 2);
    int alpha = simul_index("t_alpha"), beta = simul_index("t_beta");
    EXPECT_EQ(alpha, before);
    EXPECT_EQ(beta, before + 1);
    EXPECT_EQ(simuls[alpha].func, &first->function_table[0]);
    EXPECT_EQ(simuls[beta].index, 1);
    for (const char *name : {"t_private", "t_protected", "t_hidden", "t_prototype", "t_undefined"})
        EXPECT_EQ(simul_index(name), -1) << name;

    // Reloaded without t_alpha and with a new function first in its table.
    program_t *second = make_program({{"t_gamma", 0}, {"t_beta", 0}});
    get_simul_efuns(second);
    EXPECT_EQ(num_simul_efun, before + 3);
    EXPECT_EQ(simul_index("t_beta"), beta);
    EXPECT_EQ(simul_index("t_gamma"), before + 2);
    EXPECT_EQ(simul_index("t_alpha"), -1);
    EXPECT_EQ(lookup_ident("t_alpha"), nullptr); // no meaning left at all
    EXPECT_EQ(simuls[alpha].func, nullptr);      // the row stays, empty
    EXPECT_EQ(simuls[beta].func, &second->function_table[1]);
    EXPECT_EQ(simuls[beta].index, 1);

    // An object without any simul_efun keeps the rows reserved, so that a
    // later one gives every old name its old index back.
    program_t *empty = make_program({{"t_private", DECL_PRIVATE}});
    get_simul_efuns(empty);
    EXPECT_EQ(num_simul_efun, before + 3);
    EXPECT_EQ(simul_index("t_beta"), -1);
    program_t *third = make_program({{"t_alpha", 0}, {"t_gamma", 0}});
    get_simul_efuns(third);
    EXPECT_EQ(simul_index("t_alpha"), alpha);
    EXPECT_EQ(simul_index("t_gamma"), before + 2);
    EXPECT_EQ(num_simul_efun, before + 3);

    // The table stays sorted by name address, each name once.
    for (int i = 1; i < num_simul_efun; i++)
        EXPECT_LT(reinterpret_cast<uintptr_t>(simul_names[i - 1].name),
                  reinterpret_cast<uintptr_t>(simul_names[i].name));
    // Each name counts its simul_efun meaning once, however often it came back.
    EXPECT_EQ(lookup_ident("t_alpha")->sem_value, 1);
    EXPECT_EQ(lookup_ident("t_gamma")->sem_value, 1);

    remove_simuls();
    for (program_t *p : {first, second, empty, third})
        free_prog(p, 1);
}

} // namespace
