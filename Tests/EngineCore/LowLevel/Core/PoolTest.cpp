/*
 * Runs a fixed-size pool through exhaustion, returns in mixed order, a failed creation and
 * destruction. Take and Give move nodes between the free and the used side, and the tests watch
 * this through the counts, the returned addresses and CheckInvariants. Memory's counter and its
 * forced failures show what the pool does with its block.
 */
#include "EngineCore/LowLevel/Core/Pool.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

TEST(PoolTest, ExhaustedPoolRefusesAndTheLastGivenBackIsTakenNext)
{
    uint32_t bytesBefore = Memory::GetAllocatedBytes();
    {
        // The inner scope destroys the pool before the byte count is compared with the one taken
        // at the start.
        Pool<double, kMemCategoryMisc> pool(3);
        ASSERT_EQ(pool.GetNodeCount(), 3u);
        double* a = pool.Take();
        double* b = pool.Take();
        double* c = pool.Take();
        ASSERT_TRUE(a && b && c);
        EXPECT_LT(a, b); // free list in address order
        EXPECT_EQ(pool.Take(), nullptr);
        EXPECT_FALSE(pool.HasFree());
        EXPECT_EQ(pool.GetUsedCount(), 3u);

        // The free side works as a stack: a goes back first and c second, so c comes out first and
        // then a.
        EXPECT_TRUE(pool.Give(a));
        EXPECT_TRUE(pool.Give(c));
        EXPECT_EQ(pool.Take(), c);
        EXPECT_EQ(pool.Take(), a);

        double outside = 0;
        EXPECT_FALSE(pool.Give(&outside));
        EXPECT_TRUE(pool.Owns(b));
        EXPECT_FALSE(pool.Owns(&outside));
    }
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytesBefore);
}

TEST(PoolTest, UsedListSurvivesReleasesInAnyOrder)
{
    Pool<int, kMemCategoryMisc> pool(8);
    int* taken[8];
    for (int*& p : taken)
        p = pool.Take();
    // The order releases nodes from the middle and from both ends of the used list, and last of
    // all the only one left.
    for (int i : {3, 0, 7, 5, 1, 2, 6, 4})
        ASSERT_TRUE(pool.Give(taken[i]));
    EXPECT_EQ(pool.GetUsedCount(), 0u);
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(pool.Take(), nullptr);
    EXPECT_EQ(pool.Take(), nullptr);
}

TEST(PoolTest, CreationFailureLeavesAnEmptyPool)
{
    Pool<int, kMemCategoryMisc> pool;
    // The forced failure must be switched off again before the second Create, which shows that a
    // failed pool can still be created later.
    Memory::FailAllocationsAfter(0);
    EXPECT_FALSE(pool.Create(16));
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(pool.GetNodeCount(), 0u);
    EXPECT_EQ(pool.Take(), nullptr);
    EXPECT_TRUE(pool.Create(16));
    EXPECT_FALSE(pool.Create(16)); // already has nodes
}

TEST(PoolTest, InvariantsHoldThroughTakesAndGivesInAnyOrder)
{
    Pool<int, kMemCategoryMisc> empty;
    EXPECT_TRUE(empty.CheckInvariants());
    Pool<int, kMemCategoryMisc> pool(5);
    EXPECT_TRUE(pool.CheckInvariants());
    int* items[5];
    for (int*& item : items)
        item = pool.Take();
    EXPECT_TRUE(pool.CheckInvariants());
    for (int i : {3, 0, 4})
        ASSERT_TRUE(pool.Give(items[i]));
    EXPECT_TRUE(pool.CheckInvariants());
    // Five taken less three given back leaves two, and Destroy below runs while those two are
    // still out.
    EXPECT_EQ(pool.GetUsedCount(), 2u);
    pool.Destroy();
    EXPECT_TRUE(pool.CheckInvariants());
}
