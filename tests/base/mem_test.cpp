#include <gtest/gtest.h>
#include "base/mem.h"
TEST(Mem, Placeholder) { EXPECT_EQ(mem_get_size(nullptr), 0); }
