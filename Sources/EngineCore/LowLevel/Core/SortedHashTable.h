// What the sorted tables share: keys kept in ascending order of Order and
// found by bisection. Core library; IntegerHashTable, IntegerHashTable64,
// IntegerHashTable128 and StringHashTable derive from it, and PointerHashTable
// shares its bisection.
#pragma once

#include "HashTable.h"

namespace Orrery {
namespace EngineCore {

// Bisection over count ascending keys. True with the key's index when found,
// else false with the index where the key belongs.
//
// Keys compared without a branch (integers, pointers, 128-bit keys) halve
// with no early exit, one compare a step that becomes a conditional move,
// so a search costs the same wherever the key lies. An order whose compare
// branches by itself (strings: length, then words) sets kComparesByBranches:
// a conditional move saves it nothing and would stop the processor fetching
// ahead along the predicted path, so it steps by a branch and checks the end
// keys first, as tables are often filled and searched at their ends.
template <typename K, typename Order>
bool BisectSortedKeys(const K* keys, uint32_t count, const K& key, uint32_t& index)
{
    Order less;
    if (count == 0)
    {
        index = 0;
        return false;
    }
    if (Order::kComparesByBranches)
    {
        if (less(key, keys[0]))
        {
            index = 0;
            return false;
        }
        if (less(keys[count - 1], key))
        {
            index = count;
            return false;
        }
        if (!less(key, keys[count - 1]))
        {
            index = count - 1;
            return true;
        }
        // keys[lo] <= key < keys[hi] from here on.
        uint32_t lo = 0, hi = count - 1;
        while (hi != lo + 1)
        {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (less(key, keys[mid]))
                hi = mid;
            else
                lo = mid;
        }
        if (less(keys[lo], key))
        {
            index = lo + 1;
            return false;
        }
        index = lo;
        return true;
    }
    // base ends on the last key not above the key (or on the first key when
    // all are above it).
    const K* base = keys;
    uint32_t n = count;
    while (n > 1)
    {
        const uint32_t half = n / 2;
        base = less(key, base[half]) ? base : base + half;
        n -= half;
    }
    const uint32_t at = static_cast<uint32_t>(base - keys);
    if (less(key, *base))
    {
        index = at;
        return false;
    }
    if (less(*base, key))
    {
        index = at + 1;
        return false;
    }
    index = at;
    return true;
}

template <typename K>
struct AscendingKeyOrder
{
    static constexpr bool kComparesByBranches = false;
    bool operator()(const K& a, const K& b) const { return a < b; }
};

template <typename K, typename V, uint8_t Category, typename Order = AscendingKeyOrder<K>>
class SortedHashTable : public HashTable<K, V, Category>
{
    typedef HashTable<K, V, Category> Base;

public:
    bool Add(const K& key, const V& value) override
    {
        uint32_t index;
        if (!SearchInsertionIndex(key, index))
            return false;
        return Base::InsertAt(index, key, &value);
    }

    bool AddEmpty(const K& key) override
    {
        uint32_t index;
        if (!SearchInsertionIndex(key, index))
            return false;
        return Base::InsertAt(index, key, nullptr);
    }

    bool SearchIndex(const K& key, uint32_t& index) const override
    {
        uint32_t at;
        if (!BisectSortedKeys<K, Order>(this->m_keys.GetItems(), this->m_keys.GetCount(), key, at))
            return false;
        index = at;
        return true;
    }

    // Debug aid for tests: the base checks plus strictly ascending keys.
    bool CheckInvariants() const
    {
        Order less;
        for (uint32_t i = 1; i < this->m_keys.GetCount(); ++i)
        {
            if (!less(this->m_keys[i - 1], this->m_keys[i]))
                return false;
        }
        return Base::CheckInvariants();
    }

protected:
    // False when the key is present; else true with its insertion index.
    bool SearchInsertionIndex(const K& key, uint32_t& index) const
    {
        return !BisectSortedKeys<K, Order>(this->m_keys.GetItems(), this->m_keys.GetCount(), key, index);
    }
};

} // namespace EngineCore
} // namespace Orrery
