// Buffers (size limit, the shared empty buffer, the two copy routines) and
// class instances.
#include <climits>

#include "compiler/program.h"
#include "container_fixture.h"
#include "values/class.h"

using namespace container_test;

namespace {

// Each successful allocate_buffer in these tests is paired with one free_buffer, also for the
// shared empty buffer, so a test leaves no buffer behind and null_buf's count ends where it began.
class BufferTest : public ContainerTest {};

// The caller owns the one reference and must free it. An empty list would give the shared
// null_buf, which is left alone because the copy loop then has nothing to write.
buffer_t *buffer_of(std::initializer_list<unsigned char> bytes) {
    buffer_t *b = allocate_buffer(static_cast<int>(bytes.size()));
    int i = 0;
    for (unsigned char c : bytes)
        b->item[i++] = c;
    return b;
}

TEST_F(BufferTest, SizeLimit) {
    // A small limit makes both sides of the edge cheap to reach: 100 bytes still pass and 101 are
    // refused.
    max_buffer_size = 100;
    struct Case {
        int size;
        bool ok;
    } cases[] = {{-1, false}, {INT_MIN, false}, {0, true}, {1, true}, {100, true}, {101, false}};
    for (const Case &c : cases) {
        // When allocate_buffer raises the error, free_buffer is not reached, so a refused size
        // leaves nothing to release.
        std::string err = error_of([&] { free_buffer(allocate_buffer(c.size)); });
        EXPECT_EQ(err, c.ok ? "(no error)" : "Illegal buffer size.\n") << c.size;
    }
    buffer_t *b = allocate_buffer(100);
    EXPECT_EQ(b->size, 100u);
    EXPECT_EQ(b->ref, 1u);
    // New buffers start zeroed; WriteTable depends on this when it shows untouched bytes as '.'.
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(b->item[i], 0);
    free_buffer(b);
}

TEST_F(BufferTest, EmptyBufferIsSharedWithAReferenceEachTime) {
    // Counts are compared with this starting value, not with a fixed number, because other holders
    // may already have references to null_buf.
    uint32_t refs = null_buf.ref;
    buffer_t *a = allocate_buffer(0), *b = allocate_buffer(0);
    EXPECT_EQ(a, &null_buf);
    EXPECT_EQ(b, &null_buf);
    EXPECT_EQ(null_buf.ref, refs + 2);
    free_buffer(a);
    free_buffer(b);
    EXPECT_EQ(null_buf.ref, refs);
    // null_buffer() is treated as handing out a reference just like allocate_buffer(0), hence the
    // free that follows.
    EXPECT_EQ(null_buffer(), &null_buf);
    free_buffer(&null_buf);
}

// A negative start counts from the end: in 4 bytes, -1 is index 3, -4 is index 0 and -5 lies
// before the buffer. A write that doesn't fit changes nothing: "ab" at 3 returns 0 and leaves four
// zeros. Zero bytes may be written at the end (4) but not past it (5).
TEST_F(BufferTest, WriteTable) {
    struct Case {
        int start;
        const char *src;
        int len;
        int result;
        const char *after; // the 4 bytes afterwards, '.' for zero
    } cases[] = {
        {0, "ab", 2, 1, "ab.."},
        {2, "ab", 2, 1, "..ab"},
        {3, "ab", 2, 0, "...."},
        {-1, "z", 1, 1, "...z"},
        {-1, "yz", 2, 0, "...."},
        {-4, "wxyz", 4, 1, "wxyz"},
        {-5, "v", 1, 0, "...."},
        {4, "", 0, 1, "...."},
        {5, "", 0, 0, "...."},
        {0, "a", -1, 0, "...."},
        // Bounds that would overflow if start + len were formed.
        {INT_MAX, "ab", 2, 0, "...."},
        {INT_MAX - 1, "abcd", 4, 0, "...."},
        {1, "ab", INT_MAX, 0, "...."},
        {INT_MIN, "a", 1, 0, "...."},
    };
    for (const Case &c : cases) {
        buffer_t *b = allocate_buffer(4);
        EXPECT_EQ(write_buffer(b, c.start, c.src, c.len), c.result) << c.start << " " << c.len;
        std::string after;
        for (int i = 0; i < 4; i++)
            after += b->item[i] ? static_cast<char>(b->item[i]) : '.';
        EXPECT_EQ(after, c.after) << c.start << " " << c.len;
        free_buffer(b);
    }
}

// Length 0 means up to the end, and a length that runs too far is cut: start -1 with length 5
// gives "C". Start 1 hits the zero byte at once and gives an empty string, which differs from the
// null of a refused read.
TEST_F(BufferTest, ReadTable) {
    struct Case {
        int start, len;
        const char *want; // null: no result
    } cases[] = {
        {0, 0, "A"}, // stops at the zero byte
        {2, 0, "BC"}, {2, 1, "B"},      {0, 1, "A"},        {-2, 0, "BC"},
        {-1, 5, "C"}, {-4, 0, "A"},     {-5, 0, nullptr},   {4, 0, nullptr},
        {1, 0, ""},   {0, -1, nullptr}, {2, INT_MAX, "BC"}, {INT_MIN, 1, nullptr},
    };
    buffer_t *b = buffer_of({65, 0, 66, 67});
    for (const Case &c : cases) {
        // No case expects -99, so a read that succeeds without setting the length is noticed.
        int len = -99;
        char *s = read_buffer(b, c.start, c.len, &len);
        if (!c.want) {
            EXPECT_EQ(s, nullptr) << c.start << " " << c.len;
            continue;
        }
        ASSERT_NE(s, nullptr) << c.start << " " << c.len;
        EXPECT_STREQ(s, c.want);
        EXPECT_EQ(len, static_cast<int>(strlen(c.want)));
        // The result is a counted string of its own, so its stored length must agree with strlen,
        // and it is released with free_malloc_string, apart from the buffer.
        EXPECT_EQ(COUNTED_STRLEN(s), strlen(c.want));
        free_malloc_string(s);
    }
    free_buffer(b);
}

class ClassTest : public ContainerTest {};

TEST_F(ClassTest, InstancesWithAndWithoutValues) {
    class_def_t def{};
    def.size = 3;
    array_t *plain = allocate_class(&def, 0);
    EXPECT_EQ(plain->size, 3u);
    EXPECT_EQ(plain->ref, 1u);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(plain->item[i].type, T_NUMBER);
        EXPECT_EQ(plain->item[i].u.number, 0);
        EXPECT_EQ(plain->item[i].subtype, 0);
    }
    // Class instances stay out of the array statistics.
    EXPECT_EQ(num_arrays, arrays_before);
    EXPECT_EQ(total_array_size, array_bytes_before);
    free_class(plain);

    // With values: the deepest stack value is the first member, all moved.
    array_t *member = ints({9});
    // The push hands over the test's own reference to member, the class then takes it from the
    // stack, and so the count is still 1 below.
    push_number(1);
    push_refed_array(member);
    push_number(3);
    array_t *c = allocate_class(&def, 1);
    EXPECT_EQ(sp, sp_before);
    EXPECT_EQ(c->item[0].u.number, 1);
    EXPECT_EQ(c->item[1].u.arr, member);
    EXPECT_EQ(c->item[2].u.number, 3);
    EXPECT_EQ(member->ref, 1u);
    free_class(c); // releases the member array too
}

TEST_F(ClassTest, SizedInstances) {
    array_t *c = allocate_class_by_size(2);
    EXPECT_EQ(c->size, 2u);
    EXPECT_EQ(c->item[1].u.number, 0);
    // The slot held the number 0, so nothing has to be released before it is overwritten.
    c->item[0] = malloced("member");
    // Plays a second holder: the first free_class only lowers the count to 1, and the second one
    // releases the instance with its string.
    c->ref = 2;
    free_class(c);
    EXPECT_STREQ(c->item[0].u.string, "member"); // still held once
    free_class(c);

    array_t *empty = allocate_class_by_size(0);
    EXPECT_EQ(empty->size, 0u);
    free_class(empty);
}

} // namespace
