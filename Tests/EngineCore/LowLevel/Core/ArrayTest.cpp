/*
 * Checks the growth, editing, element lifetime and failure behaviour of Array. Plain int arrays
 * are used where only counts and capacities matter; arrays of Tracked show that elements are
 * constructed, copied and destroyed the right number of times. Several tests first bring an array
 * to the point where its count equals its capacity, because only then does the next addition need
 * a new block. The exact capacities are part of what is checked, so a change to the growth rule
 * shows up here.
 */
#include "EngineCore/LowLevel/Core/Array.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {
typedef Array<int, kMemCategoryMisc> IntArray;

// Counts live instances so tests can see construction and destruction.
struct Tracked
{
    // Shared by all instances, so a test that counts must set it to zero before making its first
    // element.
    static int live;
    int value;
    Tracked() : value(0) { ++live; }
    Tracked(int v) : value(v) { ++live; }
    Tracked(const Tracked& other) : value(other.value) { ++live; }
    // Assignment leaves the counter alone, because it changes a value and not the number of
    // objects.
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
};
int Tracked::live = 0;
} // namespace

TEST(ArrayTest, GrowthFollowsTheEngineRule)
{
    // Capacity after each Grow(0), starting from empty.
    const uint32_t expected[] = {4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 3072, 4096, 5120};
    IntArray array;
    for (uint32_t capacity : expected)
    {
        // Grow(0) picks the step itself: 4 from empty, then doubling up to 1,024, then 1,024 more
        // each time, so 2,048 is followed by 3,072 and not by 4,096.
        ASSERT_TRUE(array.Grow(0));
        EXPECT_EQ(array.GetCapacity(), capacity);
    }

    IntArray explicitGrowth;
    explicitGrowth.Grow(0);
    // A non-zero argument is added as it is: 4 + 3 = 7, with no rounding.
    ASSERT_TRUE(explicitGrowth.Grow(3));
    EXPECT_EQ(explicitGrowth.GetCapacity(), 7u);
}

TEST(ArrayTest, AddingOneByOneGrowsAtFourAndEight)
{
    IntArray array;
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 5; ++i)
    {
        // Add returns the index of the new element. The first makes a block of 4 and the fifth
        // finds it full, so the capacity goes to 8.
        EXPECT_EQ(array.Add(i), i);
        capacities.push_back(array.GetCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{4, 4, 4, 4, 8}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(array[i], i);
    EXPECT_TRUE(array.CheckInvariants());
}

TEST(ArrayTest, CapacityTable)
{
    struct Case
    {
        const char* what;
        uint32_t startCount;
        uint32_t startCapacity;
        int operation; // 0 FreeExtra, 1 Append 3, 2 AddEmpty 10, 3 InsertAt count
        uint32_t capacity;
        uint32_t count;
    };
    // Append reserves 2 * 4 + 3 = 11 for a count of 7. AddEmpty passes through 4 and 8 to reach 16
    // for ten elements, where a single reservation could have been exact.
    const Case cases[] = {
        {"FreeExtra trims to the count", 5, 8, 0, 5, 5},
        {"FreeExtra on an empty array frees the block", 0, 8, 0, 0, 0},
        {"Append reserves twice the count plus the other's", 4, 4, 1, 11, 7},
        {"AddEmpty adds one at a time", 0, 0, 2, 16, 10},
        {"InsertAt count on a full array appends", 4, 4, 3, 8, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        IntArray array;
        // A start capacity of zero must skip the call, since Grow(0) would make room for 4
        // elements instead of leaving the array empty.
        if (c.startCapacity)
        {
            ASSERT_TRUE(array.Grow(c.startCapacity));
        }
        for (uint32_t i = 0; i < c.startCount; ++i)
            array.Add(static_cast<int>(i));
        IntArray other;
        for (int i = 0; i < 3; ++i)
            other.Add(100 + i);
        switch (c.operation)
        {
        case 0: EXPECT_EQ(array.FreeExtra(), c.capacity); break;
        // The result is the index of the first element added, which is the count before the call.
        case 1: EXPECT_EQ(array.Append(other), static_cast<int32_t>(c.startCount)); break;
        case 2: EXPECT_EQ(array.AddEmpty(10, true), 0); break;
        case 3: EXPECT_TRUE(array.InsertAt(array.GetCount(), 42)); break;
        }
        EXPECT_EQ(array.GetCapacity(), c.capacity);
        EXPECT_EQ(array.GetCount(), c.count);
        EXPECT_TRUE(array.CheckInvariants());
    }
}

TEST(ArrayTest, InsertAndRemoveMoveTheRest)
{
    IntArray array;
    for (int i : {1, 2, 4, 5})
        array.Add(i);
    // Inserting 3 at index 2 gives 1 to 5, and the empty element in front reads as 0. Index 99
    // lies past the count and is refused without changing anything.
    ASSERT_TRUE(array.InsertAt(2, 3));
    ASSERT_TRUE(array.InsertEmptyAt(0));
    EXPECT_FALSE(array.InsertAt(99, 7));
    std::vector<int> got(array.GetItems(), array.GetItems() + array.GetCount());
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4, 5}));

    array.RemoveAt(1, 2);
    // Index 3 is valid but 3 + 2 passes the count of 4. The call is dropped whole rather than cut
    // down to the last element.
    array.RemoveAt(3, 2); // past the end: nothing happens
    got.assign(array.GetItems(), array.GetItems() + array.GetCount());
    EXPECT_EQ(got, (std::vector<int>{0, 3, 4, 5}));
}

TEST(ArrayTest, AddingAnOwnElementWhileGrowingCopiesBeforeTheOldBlockGoes)
{
    Array<Tracked, kMemCategoryMisc> array;
    for (int i = 0; i < 4; ++i)
        array.Add(Tracked(i + 10));
    ASSERT_EQ(array.GetCount(), array.GetCapacity());
    // The argument refers into the block that this growth replaces, so its value 11 has to be
    // copied before that block is freed.
    array.Add(array[1]);
    EXPECT_EQ(array[4].value, 11);
    // There is room now, so nothing is reallocated, but moving the elements up shifts the source
    // as well. The array becomes 13, 10, 11, 12, 13, 11.
    array.InsertAt(0, array[3]);
    EXPECT_EQ(array[0].value, 13);
    // Source and target are one array: the six elements are added once, giving 12, and the loop
    // must not chase the growing count.
    array.Append(array);
    EXPECT_EQ(array.GetCount(), 12u);
    EXPECT_EQ(array[11].value, 11);
}

TEST(ArrayTest, AddDoublingDoublesPastTheStepAndTakesAnOwnElementWhole)
{
    IntArray array;
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 4097; ++i)
    {
        // Past 2,048 this goes on to 4,096 and 8,192, where Add would take steps of 1,024. The
        // 4,097th element is the one that forces the last doubling.
        ASSERT_EQ(array.AddDoubling(i), i);
        if (capacities.empty() || capacities.back() != array.GetCapacity())
            capacities.push_back(array.GetCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192}));

    // Full at 1,024 or more, an element of the array is copied before its
    // block goes.
    Array<Tracked, kMemCategoryMisc> own;
    ASSERT_TRUE(own.Grow(1024));
    while (own.GetCount() < own.GetCapacity())
        own.Add(Tracked(static_cast<int>(own.GetCount())));
    // The array is exactly full, so own[7] sits in the block about to be replaced.
    own.AddDoubling(own[7]);
    EXPECT_EQ(own[1024].value, 7);
    EXPECT_TRUE(own.CheckInvariants());
}

TEST(ArrayTest, ElementsAreConstructedAndDestroyedOnce)
{
    Tracked::live = 0;
    {
        Array<Tracked, kMemCategoryMisc> array;
        for (int i = 0; i < 20; ++i)
            array.Add(Tracked(i));
        // Each temporary is gone by the end of its statement, so 20 means that growth through 4,
        // 8, 16 and 32 neither lost nor duplicated an element.
        EXPECT_EQ(Tracked::live, 20);
        array.RemoveAt(0, 5);
        EXPECT_EQ(Tracked::live, 15);
        array.SetAt(0, Tracked(99));
        EXPECT_EQ(array[0].value, 99);

        Array<Tracked, kMemCategoryMisc> copy;
        ASSERT_TRUE(copy.Copy(array));
        // The copy holds 15 elements of its own beside the 15 of the source.
        EXPECT_EQ(Tracked::live, 30);
        copy.RemoveAll(true, true);
        EXPECT_EQ(copy.GetCapacity(), 0u);
        EXPECT_EQ(Tracked::live, 15);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(ArrayTest, GrowthFailureLeavesTheArrayAsItWas)
{
    // The inner scope destroys the array before the bytes are compared at the end.
    uint32_t bytesBefore = Memory::GetAllocatedBytes();
    {
        IntArray array;
        for (int i = 0; i < 4; ++i)
            array.Add(i);
        int* items = array.GetItems();

        // Zero makes the very next allocation fail, and -1 turns the failures off again. The array
        // is full at 4, so each call in between needs a new block.
        Memory::FailAllocationsAfter(0);
        EXPECT_FALSE(array.Grow(0));
        EXPECT_EQ(array.Add(9), -1);
        EXPECT_FALSE(array.InsertAt(1, 9));
        EXPECT_EQ(array.AddEmpty(3, true), -1);
        Memory::FailAllocationsAfter(-1);

        // The same pointer shows that the old block is not given up until a new one has been
        // obtained.
        EXPECT_EQ(array.GetItems(), items);
        EXPECT_EQ(array.GetCount(), 4u);
        // The capacity matters for the next check too: 4 + UINT32_MAX wraps to 3 in 32 bits.
        EXPECT_EQ(array.GetCapacity(), 4u);

        // A capacity beyond 32 bits is refused rather than wrapped.
        EXPECT_FALSE(array.Grow(UINT32_MAX));
    }
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytesBefore);
}
