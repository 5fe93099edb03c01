// The native interface's string pool.
#include "EngineCore/LumoX/LumoX.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Orrery::EngineCore;
using StringPool = LumoX::AIVariable::StringPool;

namespace {

class StringPoolTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        Memory::FailAllocationsAfter(-1);
        StringPool::Free();
    }
};

TEST_F(StringPoolTest, GrowsNeverShrinksAndEmptiesOnEachReservation)
{
    const uint64_t bytes = Memory::GetAllocatedBytes();
    ASSERT_TRUE(StringPool::Reserve(16));
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytes + 16);
    const char* text = StringPool::Add("abc", 3);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(StringPool::GetUsed(), 4u);
    EXPECT_EQ(StringPool::Add("0123456789ab", 12), nullptr); // 12 and a terminator: only 12 left
    ASSERT_TRUE(StringPool::Reserve(8));
    EXPECT_EQ(StringPool::GetSize(), 16u);
    EXPECT_EQ(StringPool::GetUsed(), 0u);
    ASSERT_TRUE(StringPool::Reserve(32));
    EXPECT_EQ(StringPool::GetSize(), 32u);
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytes + 32);
}

// A failed reservation kept the old buffer and its used count, so texts of an
// earlier call stayed handed out; the pool is now empty until one succeeds.
TEST_F(StringPoolTest, AFailedReservationLeavesNoBuffer)
{
    const uint64_t bytes = Memory::GetAllocatedBytes();
    ASSERT_TRUE(StringPool::Reserve(16));
    ASSERT_NE(StringPool::Add("abc", 3), nullptr);
    Memory::FailAllocationsAfter(0, 1);
    EXPECT_FALSE(StringPool::Reserve(64));
    EXPECT_EQ(StringPool::GetSize(), 0u);
    EXPECT_EQ(StringPool::GetUsed(), 0u);
    EXPECT_EQ(StringPool::Add("", 0), nullptr);
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytes);

    ASSERT_TRUE(StringPool::Reserve(8));
    EXPECT_EQ(StringPool::GetSize(), 8u);
    EXPECT_STREQ(StringPool::Add("pool", 4), "pool");
}

} // namespace
