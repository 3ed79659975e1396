// The string builder: growth, the 65535 cap, formatting and pushing.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "values/outbuffer.h"
#include "values/stralloc.h"
#include "values/value_stack.h"
#include "tests/unit/comma_locale.h"
#include "tests/unit/driver_fixture.h"

namespace {

// Drives a string builder through appending, growing, trimming and pushing, and checks the text,
// the allocated size and the lengths granted along the way. SetUp zeroes the builder and notes how
// many strings are allocated; TearDown releases what the test left in the builder and on the value
// stack, then expects the same count again. A test may therefore stop with text in either place,
// as long as out.buffer is null or still belongs to the builder.
class Outbuf : public driver_test::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        outbuf_zero(&out);
        holders_before = allocd_strings;
    }
    void TearDown() override {
        // After a push the buffer is null and the stack owns the text, so the pop below releases
        // that one. Both releases must come before the count is compared.
        if (out.buffer) free_malloc_string(out.buffer);
        pop_n_elems(int(sp - start_of_stack + 1));
        EXPECT_EQ(allocd_strings, holders_before) << "builder strings leaked";
    }
    std::string text() const { return std::string(out.buffer, size_t(out.real_size)); }
    // The counted length is the allocated size until outbuf_fix trims it, so it can exceed
    // real_size.
    uint32_t capacity() const { return COUNTED_STRLEN(out.buffer); }
    outbuffer_t out;
    int32_t holders_before = 0;
};

using OutbufDeathTest = Outbuf;

TEST_F(Outbuf, AppendsTextCharactersAndFormats) {
    outbuf_add(&out, "hp: ");
    outbuf_addv(&out, "%d/%d", 12, 30);
    outbuf_addchar(&out, '!');
    outbuf_addv(&out, " %s %5.2f", "mana", 1.5);
    EXPECT_EQ(text(), "hp: 12/30! mana  1.50");
    EXPECT_EQ(out.buffer[out.real_size], '\0');
}

TEST_F(Outbuf, GrowthRules) {
    struct Step {
        int request;
        int granted;
        uint32_t capacity_after;
        int used; // characters the test then marks as used
    } steps[] = {
        {10, 10, 10, 10}, // no buffer yet: exactly the request
        {5, 5, 30, 15},   // 15 needed: twice that
        {10, 10, 30, 25}, // fits
        {30000, 30000, 60050, 30025},
        {35000, 35510, 65535, 65535}, // twice 65025 passes the cap: the rest is granted
        {1, 0, 65535, 65535},         // full
    };
    // Extending grants room without marking it used, so the test sets real_size itself. In the
    // fourth row 25 + 30000 = 30025 is needed and doubled to 60050. In the fifth 30025 + 35000 =
    // 65025 is needed, so the capacity stops at 65535 and 65535 - 30025 = 35510 is granted.
    for (const Step &s : steps) {
        EXPECT_EQ(outbuf_extend(&out, s.request), s.granted) << "request " << s.request;
        EXPECT_EQ(capacity(), s.capacity_after) << "request " << s.request;
        out.real_size = s.used;
    }
    out.real_size = 0;
}

TEST_F(Outbuf, RequestsAboveTheCapCountAsTheCap) {
    EXPECT_EQ(outbuf_extend(&out, 100000), OUTBUF_MAX);
    EXPECT_EQ(capacity(), uint32_t(OUTBUF_MAX));
}

TEST_F(Outbuf, SeventyThousandCharactersAreCutAt65535) {
    std::string big(70000, 'z');
    outbuf_add(&out, "ab");
    // After "ab" there is room for 65533 of the 70000 characters; the appends that follow find the
    // builder full and change nothing.
    outbuf_add(&out, big.c_str());
    EXPECT_EQ(out.real_size, OUTBUF_MAX);
    outbuf_addchar(&out, 'q');
    outbuf_add(&out, "more");
    outbuf_addv(&out, "%d", 7);
    EXPECT_EQ(out.real_size, OUTBUF_MAX);
    EXPECT_EQ(out.buffer[OUTBUF_MAX], '\0');
    EXPECT_EQ(text().substr(0, 3), "abz");
    EXPECT_EQ(text().back(), 'z');
}

TEST_F(Outbuf, FormattedTextIsCutAt8192) {
    std::string big(10000, 'f');
    outbuf_addv(&out, "%s", big.c_str());
    EXPECT_EQ(out.real_size, LARGEST_PRINTABLE_STRING);
}

TEST_F(Outbuf, NullBuilderAndNullTextAreIgnored) {
    outbuf_add(nullptr, "x");
    outbuf_addchar(nullptr, 'x');
    outbuf_addv(nullptr, "%d", 1);
    outbuf_add(&out, nullptr);
    EXPECT_EQ(out.real_size, 0);
}

TEST_F(Outbuf, FloatsUseTheCLocale) {
    locale_t comma = comma_locale();
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma available";
    locale_t saved = uselocale(comma);
    char probe[16];
    // The probe shows that the locale really took effect. The expectations wait until the old
    // locale is back, so a failure cannot leave the comma locale set.
    snprintf(probe, sizeof probe, "%.1f", 1.5);
    outbuf_addv(&out, "%f", 1.5);
    uselocale(saved);
    freelocale(comma);
    EXPECT_STREQ(probe, "1,5") << "the test locale writes a comma";
    EXPECT_EQ(text(), "1.500000") << "the builder writes a point whatever the locale";
}

TEST_F(Outbuf, FixShrinksToTheUsedLength) {
    outbuf_add(&out, "abc");
    // The first append allocates exactly 3; this one needs 8 and doubles it.
    outbuf_add(&out, "defgh"); // capacity 16
    ASSERT_GT(capacity(), 8u);
    outbuf_fix(&out);
    EXPECT_EQ(capacity(), 8u);
    EXPECT_EQ(text(), "abcdefgh");
    EXPECT_EQ(out.buffer[8], '\0');
}

TEST_F(Outbuf, PushHandsTheTextToTheStack) {
    outbuf_add(&out, "result text");
    outbuf_addchar(&out, '.');
    outbuf_push(&out);
    EXPECT_EQ(out.buffer, nullptr) << "the stack owns the text now";
    ASSERT_EQ(sp, start_of_stack);
    EXPECT_EQ(sp->type, T_STRING);
    EXPECT_EQ(sp->subtype, STRING_MALLOC);
    EXPECT_STREQ(sp->u.string, "result text.");
    EXPECT_EQ(COUNTED_STRLEN(sp->u.string), 12u) << "fixed to its exact length";
}

TEST_F(Outbuf, EmptyBuilderPushesAConstantEmptyString) {
    // Two ways to be empty: no buffer at all, then an append of no characters. Neither may push a
    // malloced string.
    outbuf_push(&out);
    outbuf_add(&out, "");
    outbuf_push(&out);
    for (svalue_t *v : {sp - 1, sp}) {
        EXPECT_EQ(v->type, T_STRING);
        EXPECT_EQ(v->subtype, STRING_CONSTANT);
        EXPECT_STREQ(v->u.string, "");
    }
}

TEST_F(OutbufDeathTest, NegativeLengthIsFatal) {
    EXPECT_DEATH(outbuf_extend(&out, -1), "Negative length passed to outbuf_extend\\.");
}

} // namespace
