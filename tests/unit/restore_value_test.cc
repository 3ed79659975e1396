// The save-syntax reader: what each text reads as, which error code a bad
// text gives, and that nothing is left behind by a failed read.
#include <string>

#include "driver/restore_value.h"
#include "interpreter/value_printer.h"
#include "tests/unit/container_fixture.h"
#include "values/outbuffer.h"

namespace {

using container_test::ContainerTest;

// Feeds saved text to restore_svalue and checks the value or the error code that comes back. Most
// cases go through read(), which prints the restored value with svalue_to_string and frees it, so
// a table can compare plain strings. Bad text is reported by a non-zero return, while exceeding
// the mapping limit raises an error that unwinds out of the reader.
class RestoreValue : public ContainerTest {
  protected:
    // Reads text; the value's printed form, or "error <code>".
    std::string read(const std::string &text) {
        // The reader takes a writable buffer, so it gets a copy and text stays intact for the
        // failure messages.
        std::string copy = text;
        svalue_t v;
        int e = restore_svalue(copy.data(), &v);
        if (e) {
            // A failed read leaves a plain number in v, so this path has nothing to free.
            EXPECT_EQ(v.type, T_NUMBER) << text;
            return "error " + std::to_string(e);
        }
        outbuffer_t out;
        outbuf_zero(&out);
        svalue_to_string(&v, &out, 0, 0, 0);
        // The buffer may still be null if nothing was printed. The text is copied out because the
        // buffer is released on the next line.
        std::string printed(out.buffer ? out.buffer : "", static_cast<size_t>(out.real_size));
        if (out.buffer) free_malloc_string(out.buffer);
        free_svalue(&v, "test");
        return printed;
    }
};

TEST_F(RestoreValue, ValuesReadBack) {
    // Elements each end in a comma, even the last; a missing one reads as 0. A carriage return
    // inside a string stands for a newline, an exponent needs its sign, and a repeated key keeps
    // the later value.
    struct {
        const char *text, *printed;
    } cases[] = {
        {"123", "123"},
        {"-2147483648", "-2147483648"},
        {"", "0"},
        {"abc", "0"}, // neither a number nor a string nor a container
        {"1.5", "1.500000"},
        {"2.", "2.000000"},
        {"1e+2", "100.000000"},
        {"-1.5e-1", "-0.150000"},
        {"\"a\\\"b\\\\c\"", "\"a\"b\\c\""},
        {"\"two\rlines\"", "\"two\nlines\""},
        {"({})", "({ })"},
        {"({1,\"x\",({2,}),})",
         "({ /* sizeof() == 3 */\n  1,\n  \"x\",\n  ({ /* sizeof() == 1 */\n    2\n  })\n})"},
        {"({1,2,/)", "({ /* sizeof() == 2 */\n  1,\n  2\n})"}, // either closing for an array
        {"({,})", "({ /* sizeof() == 1 */\n  0\n})"},
        {"([\"a\":1,\"a\":2,])", "([ /* sizeof() == 1 */\n  \"a\" : 2,\n])"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read(c.text), c.printed) << c.text;
}

TEST_F(RestoreValue, BadTextGivesTheErrorOfWhereItIs) {
    // Position decides the code: an unclosed string is a string error alone but an array error
    // inside an array, while a bad number keeps its numeric code there.
    struct {
        const char *text;
        int code;
    } cases[] = {
        {"\"open", ROB_STRING_ERROR},   {"\"done\"x", ROB_STRING_ERROR},
        {"(x", ROB_GENERAL_ERROR},      {"-x", ROB_NUMERIC_ERROR},
        {"1e2", ROB_NUMERIC_ERROR},     {"1.x", ROB_NUMERIC_ERROR},
        {"({1,2})", ROB_ARRAY_ERROR},   {"({\"open,})", ROB_ARRAY_ERROR},
        {"({1,", ROB_ARRAY_ERROR},      {"({abc,})", ROB_ARRAY_ERROR},
        {"({(x,})", ROB_GENERAL_ERROR}, {"([1,2,])", ROB_MAPPING_ERROR},
        {"([1:])", ROB_MAPPING_ERROR},  {"(/\"x,/)", ROB_CLASS_ERROR},
        {"({-a,})", ROB_NUMERIC_ERROR},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read(c.text), "error " + std::to_string(c.code)) << c.text;
}

TEST_F(RestoreValue, ClassesCloseEitherWay) {
    for (const char *text : {"(/1,2,/)", "(/1,2,})"}) {
        std::string copy = text;
        svalue_t v;
        // Stops on failure, since the checks below read v as a class.
        ASSERT_EQ(restore_svalue(copy.data(), &v), 0) << text;
        EXPECT_EQ(v.type, T_CLASS);
        EXPECT_EQ(v.u.arr->size, 2u);
        free_svalue(&v, "test");
    }
}

TEST_F(RestoreValue, NestingIsBounded) {
    // Builds depth arrays around a single 1. Inner closings take a comma as elements, the
    // outermost does not: nested(2) is "({({1,}),})".
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; i++)
            s += "({";
        s += "1,";
        for (int i = 0; i < depth; i++)
            s += i + 1 < depth ? "})," : "})";
        return s;
    };
    // rfind with position 0 only tests the start, so this says the deepest allowed text does not
    // give an error.
    EXPECT_NE(read(nested(MAX_RESTORE_DEPTH)).rfind("error", 0), 0u);
    EXPECT_EQ(read(nested(MAX_RESTORE_DEPTH + 1)), "error 2");
    EXPECT_EQ(read(nested(100000)), "error 2") << "deep text must not exhaust the C stack";
}

TEST_F(RestoreValue, AMappingPastTheLimitRaisesAndLeavesNothing) {
    container_test::set_max_mapping_size(2);
    // The third key exceeds the limit while both the array and the mapping are half built, so both
    // need releasing.
    std::string text = "({1,([\"a\":1,\"b\":2,\"c\":3,]),})";
    svalue_t v;
    error_context_t econ;
    // The context must be saved before the read so that the raised error can be caught here; it is
    // popped on either path.
    ASSERT_TRUE(save_context(&econ));
    bool raised = false;
    try {
        restore_svalue(text.data(), &v);
    } catch (const error_unwind &) {
        restore_context(&econ);
        // Stays false if the reader merely returns a code, which would fail the test.
        raised = true;
    }
    pop_context(&econ);
    EXPECT_TRUE(raised);
    // The fixture checks that the array and the mapping were released.
}

} // namespace
