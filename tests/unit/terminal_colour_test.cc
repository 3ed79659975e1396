// terminal_colour from C: a text without tokens comes back as the very
// string given, and the cut at the maximum string length.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/config.h"
#include "compiler/efun_table.h"
#include "interpreter/frame.h"
#include "tests/unit/driver_fixture.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

using TerminalColour = driver_test::DriverTest;

// Calls the efun directly, as the interpreter would: arguments are pushed in order, st_num_arg
// gives their count, and the result is read from the top of the stack and popped.
void push_text(const char *s) {
    push_malloced_string(int_string_copy(s));
}

// terminal_colour(text, ([ "X": code ]), wrap, indent), left on the stack.
void colour(const char *text, const char *code, int wrap, int indent) {
    push_text(text);
    mapping_t *m = allocate_mapping(1);
    add_mapping_string(m, "X", code);
    push_refed_mapping(m);
    push_number(wrap);
    push_number(indent);
    st_num_arg = 4;
    f_terminal_colour();
}

TEST_F(TerminalColour, ATextWithoutTokensIsTheStringGiven) {
    push_text("no tokens here");
    const char *given = sp->u.string;
    push_refed_mapping(allocate_mapping(0));
    st_num_arg = 2;
    f_terminal_colour();
    // Compares addresses, not text, so an equal copy would fail.
    EXPECT_EQ(sp->u.string, given);
    pop_stack();
}

TEST_F(TerminalColour, TheResultIsCutAtTheMaximumLength) {
    max_string_length = 12;
    struct {
        const char *text;
        int wrap, indent;
        const char *result;
    } cases[] = {
        {"ab%^X%^cd%^X%^", 0, 0, "ab<code>cd<c"},
        {"ab%^X%^cd%^X%^", 3, 1, "ab<code>c\n d"},
        {"abcdefghijklmnopq", 4, 2, "abcd\n  ef\n  "},
    };
    // In the first case 2 + 6 + 2 characters leave room for two of the second code. In the second
    // the code takes no columns, so the line breaks after "abc". In the third the indent counts
    // towards the width: two spaces and "ef" fill four columns.
    for (const auto &c : cases) {
        colour(c.text, "<code>", c.wrap, c.indent);
        EXPECT_EQ(std::string(sp->u.string), c.result) << c.text << " " << c.wrap;
        // The length the value reports must match the terminator after the cut.
        EXPECT_EQ(SVALUE_STRLEN(sp), strlen(c.result));
        pop_stack();
    }
}

} // namespace
