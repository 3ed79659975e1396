// The value record has the native 64-bit layout.
#include <gtest/gtest.h>

#include "interpreter/svalue.h"

TEST(ValueLayout, SvalueIsSixteenBytes) { EXPECT_EQ(sizeof(svalue_t), 16u); }
