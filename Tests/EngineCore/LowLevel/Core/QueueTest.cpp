/*
 * Drives a ring queue through filling, wrapping, resizing and failed allocation. Push and Pop work
 * on opposite ends of one block, and the tests read Memory's allocation count to show when that
 * block is kept or replaced. TrackedItem counts living objects, so an element destroyed twice or
 * never shows up as a wrong total.
 */
#include "EngineCore/LowLevel/Core/Queue.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {
// Every constructor adds one and the destructor takes one away. Assignment leaves the count alone,
// because it creates no object.
struct TrackedItem
{
    static int live;
    int value;
    TrackedItem(int v = 0) : value(v) { ++live; }
    TrackedItem(const TrackedItem& other) : value(other.value) { ++live; }
    TrackedItem& operator=(const TrackedItem&) = default;
    ~TrackedItem() { --live; }
};
int TrackedItem::live = 0;
} // namespace

TEST(QueueTest, FullRingRefusesAndReusesTheFreedSlot)
{
    Queue<int, kMemCategoryMisc> queue(4);
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(queue.Push(i));
    EXPECT_FALSE(queue.Push(5));
    EXPECT_TRUE(queue.IsFull());

    uint32_t blocks = Memory::GetAllocationCount();
    int value = 0;
    ASSERT_TRUE(queue.Pop(value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(queue.Push(5)); // wraps into the slot just freed, no new block
    EXPECT_FALSE(queue.Push(6));
    EXPECT_EQ(Memory::GetAllocationCount(), blocks);
    EXPECT_EQ(queue.GetCapacity(), 4u);
    // 1 has left and 5 sits in its slot, so the order that comes out is 2, 3, 4, 5 across the
    // wrap.
    for (int expected = 2; expected <= 5; ++expected)
    {
        ASSERT_TRUE(queue.Pop(value));
        EXPECT_EQ(value, expected);
    }
    EXPECT_FALSE(queue.Pop(value));
    EXPECT_TRUE(queue.CheckInvariants());
}

// The block could not be had, yet the capacity claimed room: pushes wrote through null.
TEST(QueueTest, QueueWithoutStorageRefusesEveryPush)
{
    // The forced failure covers the constructor's allocation and is lifted before the checks. A
    // capacity of 0 is what makes Push refuse.
    Memory::FailAllocationsAfter(0, 1);
    Queue<int, kMemCategoryMisc> failed(64);
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(failed.GetCapacity(), 0u);
    EXPECT_FALSE(failed.Push(1));
    EXPECT_TRUE(failed.CheckInvariants());

    Queue<int, kMemCategoryMisc> unset; // frame-time samples start like this
    EXPECT_FALSE(unset.Push(1));
    ASSERT_TRUE(unset.SetCapacity(2));
    EXPECT_TRUE(unset.Push(1));

    Memory::FailAllocationsAfter(0, 1);
    // A failed resize does not fall back on the old block of 2: the capacity becomes 0, and the
    // element pushed before is gone.
    EXPECT_FALSE(unset.SetCapacity(8));
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(unset.GetCapacity(), 0u);
    EXPECT_FALSE(unset.Push(1));
}

TEST(QueueTest, SetCapacityEmptiesAndKeepsTheBlockWhenUnchanged)
{
    TrackedItem::live = 0;
    uint32_t blocks = Memory::GetAllocationCount();
    {
        Queue<TrackedItem, kMemCategoryMisc> queue(4);
        queue.Push(TrackedItem(1));
        queue.Push(TrackedItem(2));
        TrackedItem taken;
        queue.Pop(taken);
        queue.Push(TrackedItem(3));
        queue.Push(TrackedItem(4));
        queue.Push(TrackedItem(5)); // wrapped: head is 1
        // 2, 3, 4 and 5 are in the queue and taken is the fifth; the temporaries are already
        // destroyed.
        EXPECT_EQ(TrackedItem::live, 5);

        uint32_t withQueue = Memory::GetAllocationCount();
        // The four queued items are destroyed, wrapped ones included, leaving only taken. The
        // allocation count shows that the block was reused.
        EXPECT_TRUE(queue.SetCapacity(4));
        EXPECT_EQ(TrackedItem::live, 1);
        EXPECT_EQ(queue.GetCount(), 0u);
        EXPECT_EQ(Memory::GetAllocationCount(), withQueue);

        for (int i = 0; i < 3; ++i)
            queue.Push(TrackedItem(i));
        EXPECT_TRUE(queue.SetCapacity(92));
        EXPECT_EQ(queue.GetCapacity(), 92u);
        EXPECT_EQ(TrackedItem::live, 1);
        // One item is left inside, so the queue's destructor has an element to destroy before live
        // can reach 0.
        queue.Push(TrackedItem(7));
        EXPECT_TRUE(queue.CheckInvariants());
    }
    EXPECT_EQ(TrackedItem::live, 0);
    EXPECT_EQ(Memory::GetAllocationCount(), blocks);
}

TEST(QueueTest, GetAtCountsFromTheOldestAcrossTheWrap)
{
    Queue<int, kMemCategoryMisc> queue(3);
    int value = 0;
    queue.Push(1);
    queue.Push(2);
    queue.Pop(value);
    queue.Push(3);
    queue.Push(4); // stored in the first slot of the block
    // With 4 in the first slot, the oldest element, 2, is in the second. Index 0 therefore follows
    // the head and not the start of the block.
    EXPECT_EQ(queue.GetAt(0), 2);
    EXPECT_EQ(queue.GetAt(1), 3);
    EXPECT_EQ(queue.GetAt(2), 4);
    // GetAt gives a reference into the ring, so this overwrites the 3. The next Pop removes the 2,
    // and the one after returns the 0.
    queue.GetAt(1) = 0;
    queue.Pop(value);
    ASSERT_TRUE(queue.Pop(value));
    EXPECT_EQ(value, 0);
}
