/*
 * Checks that the table keeps its entries sorted by key address, first on a small hand-made set
 * and then against std::map over a long random run. Positions are read through GetKeyAt and
 * GetValueAt, so the order itself is under test and not just membership.
 */
#include "EngineCore/LowLevel/Core/PointerHashTable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

using namespace Orrery::EngineCore;

TEST(PointerHashTableTest, KeepsAddressOrderAndRefusesDuplicates)
{
    int objects[8];
    PointerHashTable<int, kMemCategoryMisc> table;
    // Added out of order; sorted, the indices are 0, 1, 3, 5, 7, so position 4 holds objects[7].
    for (int i : {5, 1, 7, 0, 3})
        EXPECT_TRUE(table.Add(&objects[i], i));
    EXPECT_FALSE(table.Add(&objects[5], 50));
    ASSERT_EQ(table.GetCount(), 5u);
    EXPECT_EQ(table.GetKeyAt(0), &objects[0]);
    EXPECT_EQ(table.GetKeyAt(4), &objects[7]);
    EXPECT_TRUE(table.CheckInvariants());

    uint32_t index;
    ASSERT_TRUE(table.SearchIndex(&objects[3], index));
    EXPECT_EQ(table.GetValueAt(index), 3);
    // objects[2] lies between two stored keys, so a search that settles for the nearest neighbour
    // would fail here.
    EXPECT_FALSE(table.SearchIndex(&objects[2], index));
    EXPECT_TRUE(table.Remove(&objects[3]));
    EXPECT_FALSE(table.Remove(&objects[3]));
    EXPECT_EQ(table.GetCount(), 4u);
}

TEST(PointerHashTableTest, MatchesStdMapOverRandomAddresses)
{
    std::vector<char> arena(4000);
    std::map<const void*, int> reference;
    PointerHashTable<int, kMemCategoryMisc> table;
    std::mt19937 random(13);
    for (int step = 0; step < 20000; ++step)
    {
        // 20000 steps over 4000 addresses make repeated keys common, which exercises refused adds
        // as well as removals.
        const void* key = &arena[random() % arena.size()];
        // Three steps in four add. emplace also keeps the old value for a key already present, so
        // both sides must refuse alike.
        if (random() % 4)
            ASSERT_EQ(table.Add(key, step), reference.emplace(key, step).second);
        else
            ASSERT_EQ(table.Remove(key), reference.erase(key) == 1);
    }
    ASSERT_EQ(table.GetCount(), reference.size());
    uint32_t i = 0;
    for (const auto& entry : reference)
    {
        ASSERT_EQ(table.GetKeyAt(i), entry.first);
        ASSERT_EQ(table.GetValueAt(i++), entry.second);
    }
    EXPECT_TRUE(table.CheckInvariants());
}
