/*
 * Checks a hash table that also keeps its entries in insertion order, reachable by index. The
 * tests cover duplicates, removal, copying, growth and failed allocations. TrackedValue counts
 * living values and Memory counts blocks, so leaks and missed destructor calls show up as wrong
 * numbers. The live counter is static and shared, so tests that read it reset it first.
 */
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {
// Counts live values so tests can see the table destroy them.
struct TrackedValue
{
    static int live;
    int value;
    TrackedValue() : value(0) { ++live; }
    TrackedValue(int v) : value(v) { ++live; }
    TrackedValue(const TrackedValue& other) : value(other.value) { ++live; }
    // Assignment leaves the counter alone because both objects are already counted.
    TrackedValue& operator=(const TrackedValue&) = default;
    ~TrackedValue() { --live; }
};
int TrackedValue::live = 0;

typedef HashTable<int, TrackedValue, kMemCategoryMisc> TrackedTable;
} // namespace

TEST(HashTableTest, KeepsInsertionOrderAndRefusesDuplicates)
{
    HashTable<String, int, kMemCategoryMisc> table;
    EXPECT_TRUE(table.Add("zeta", 1));
    EXPECT_TRUE(table.Add("alpha", 2));
    EXPECT_TRUE(table.AddEmpty("mid"));
    EXPECT_FALSE(table.Add("alpha", 9));
    EXPECT_FALSE(table.AddEmpty("zeta"));
    ASSERT_EQ(table.GetCount(), 3u);
    EXPECT_TRUE(table.GetKeyAt(0) == String("zeta"));
    EXPECT_EQ(table.GetValueAt(1), 2);
    EXPECT_EQ(table.GetValueAt(2), 0);

    // Starts at a value no entry has, so the check below proves that SearchIndex wrote the result.
    uint32_t index = 99;
    EXPECT_TRUE(table.SearchIndex("mid", index));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(table.SearchIndex("", index));
    EXPECT_TRUE(table.Remove("zeta"));
    EXPECT_FALSE(table.Remove("zeta"));
    // Removal closes the gap and keeps the order: moving the last entry into the hole would put
    // "mid" at index 0.
    EXPECT_TRUE(table.GetKeyAt(0) == String("alpha"));
    EXPECT_TRUE(table.CheckInvariants());
}

TEST(HashTableTest, ValuesAreDestroyedByRemovalAndByTheTable)
{
    TrackedValue::live = 0;
    // Baseline for the block checks, which look at the difference and not at the absolute count.
    uint32_t blocks = Memory::GetAllocationCount();
    {
        // The inner scope ends the table's life before the last two checks, so they see what its
        // destructor released.
        TrackedTable table;
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(table.Add(i, TrackedValue(i)));
        // The temporaries passed to Add are gone by now, so only the table's own ten copies count.
        EXPECT_EQ(TrackedValue::live, 10);
        table.RemoveAt(3);
        EXPECT_EQ(TrackedValue::live, 9);
        table.RemoveAt(50); // out of range: nothing happens
        EXPECT_EQ(table.GetCount(), 9u);
        table.RemoveAll(false);
        EXPECT_EQ(TrackedValue::live, 0);
        // The two blocks are the key array and the value array; passing false empties the table
        // but keeps both.
        EXPECT_EQ(Memory::GetAllocationCount(), blocks + 2); // blocks kept
        for (int i = 0; i < 4; ++i)
            table.Add(i, TrackedValue(i));
    }
    EXPECT_EQ(TrackedValue::live, 0);
    EXPECT_EQ(Memory::GetAllocationCount(), blocks);
}

TEST(HashTableTest, CopyReplacesContentWithCopies)
{
    TrackedValue::live = 0;
    TrackedTable source, target;
    for (int i = 0; i < 6; ++i)
        source.Add(i, TrackedValue(i * 10));
    target.Add(100, TrackedValue(1));
    ASSERT_TRUE(target.Copy(source));
    ASSERT_EQ(target.GetCount(), 6u);
    EXPECT_EQ(target.GetKeyAt(5), 5);
    EXPECT_EQ(target.GetValueAt(5).value, 50);
    // Six values in each table; the target's old value must be gone, or this would be 13.
    EXPECT_EQ(TrackedValue::live, 12);
    // Copying a table onto itself must not empty it before reading from it.
    EXPECT_TRUE(target.Copy(target));
    EXPECT_EQ(target.GetCount(), 6u);
}

TEST(HashTableTest, FailedGrowthLeavesTheTableAsItWas)
{
    TrackedTable table;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(table.Add(i, TrackedValue(i)));
    // Both arrays are full: the keys grow, then the values cannot.
    Memory::FailAllocationsAfter(1, 1);
    EXPECT_FALSE(table.Add(7, TrackedValue(7)));
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(table.GetCount(), 4u);
    EXPECT_TRUE(table.CheckInvariants());
    uint32_t index;
    // The key must not be findable either, although room for it was gained before the value array
    // failed.
    EXPECT_FALSE(table.SearchIndex(7, index));

    // Filled before failures are switched on, so that only Copy meets them.
    TrackedTable bigger;
    for (int i = 0; i < 9; ++i)
        bigger.Add(i, TrackedValue(i));
    Memory::FailAllocationsAfter(1, 1);
    EXPECT_FALSE(table.Copy(bigger));
    Memory::FailAllocationsAfter(-1);
    ASSERT_EQ(table.GetCount(), 4u);
    EXPECT_EQ(table.GetValueAt(3).value, 3);
}

TEST(HashTableTest, AddingAValueOfTheTableItselfSurvivesGrowth)
{
    TrackedTable table;
    for (int i = 0; i < 4; ++i)
        table.Add(i, TrackedValue(i + 100));
    // The table is full at four entries, so Add has to grow while its argument comes from the
    // table itself. The result must still be 2 + 100 = 102, even though the old value block is
    // replaced.
    ASSERT_TRUE(table.Add(4, table.GetValueAt(2)));
    EXPECT_EQ(table.GetValueAt(4).value, 102);
}

// Past the arrays' doubling range a full table must double at once (both
// arrays), or adding many entries copies it once per fixed step.
TEST(HashTableTest, AFullTableDoublesPastTheFixedStepAndKeepsItsEntries)
{
    TrackedTable table;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(table.Add(i, TrackedValue(i)));
    table.DoubleWhenFull(); // below the fixed-step range: left to the arrays
    EXPECT_EQ(table.GetCapacity(), 8u);
    // Stops only when the table is exactly full and has at least kFixedStepFrom entries, the state
    // in which DoubleWhenFull must act.
    for (int i = 8; table.GetCount() < table.GetCapacity() || table.GetCount() < TrackedTable::kFixedStepFrom; ++i)
        ASSERT_TRUE(table.Add(i, TrackedValue(i)));
    const uint32_t full = table.GetCount();
    table.DoubleWhenFull();
    EXPECT_EQ(table.GetCapacity(), 2 * full);
    EXPECT_EQ(table.GetCount(), full);
    EXPECT_TRUE(table.CheckInvariants());
    // Values equal their keys, so the last entry shows that the contents survived the move to
    // larger arrays.
    EXPECT_EQ(table.GetValueAt(full - 1).value, static_cast<int>(full - 1));
    // Not full: nothing changes.
    table.DoubleWhenFull();
    EXPECT_EQ(table.GetCapacity(), 2 * full);
    // Asking for less than the current capacity succeeds and must not shrink the table.
    EXPECT_TRUE(table.Reserve(full)); // already there
    EXPECT_EQ(table.GetCapacity(), 2 * full);
}
