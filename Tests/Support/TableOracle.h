// Shared by the sorted-table tests: random adds, removals and searches on a
// table and on a std::map with an independently written order, compared
// after every step and in full at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

// ReferenceKey: the std::map's key; ToKey(reference key) → table key;
// NextKey(generator) → reference key, drawn from a domain small enough that
// keys repeat.
template <typename Table, typename ReferenceKey, typename ReferenceOrder, typename ToKey, typename NextKey>
void CheckTableAgainstMap(ToKey toKey, NextKey nextKey, uint32_t operations, uint32_t seed)
{
    std::mt19937_64 random(seed);
    Table table;
    std::map<ReferenceKey, int, ReferenceOrder> reference;
    for (uint32_t step = 0; step < operations; ++step)
    {
        ReferenceKey key = nextKey(random);
        uint32_t index = 0;
        switch (random() % 5)
        {
        case 0:
        case 1:
        case 2:
        {
            int value = static_cast<int>(random() % 100000);
            bool inserted = reference.emplace(key, value).second;
            ASSERT_EQ(table.Add(toKey(key), value), inserted) << "step " << step;
            break;
        }
        case 3:
            ASSERT_EQ(table.Remove(toKey(key)), reference.erase(key) == 1) << "step " << step;
            break;
        default:
        {
            auto found = reference.find(key);
            ASSERT_EQ(table.SearchIndex(toKey(key), index), found != reference.end()) << "step " << step;
            if (found != reference.end())
            {
                ASSERT_EQ(table.GetValueAt(index), found->second);
            }
            break;
        }
        }
        ASSERT_EQ(table.GetCount(), reference.size());
    }
    ASSERT_TRUE(table.CheckInvariants());
    uint32_t i = 0;
    for (const auto& entry : reference)
    {
        ASSERT_TRUE(table.GetKeyAt(i) == toKey(entry.first)) << "order differs at " << i;
        ASSERT_EQ(table.GetValueAt(i), entry.second);
        ++i;
    }
}
