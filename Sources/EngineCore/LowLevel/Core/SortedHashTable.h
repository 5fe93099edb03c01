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

    // Removes the keys of a strictly ascending list in one pass over the
    // table from the first of them, however many there are; how many were
    // present.
    uint32_t RemoveSorted(const K* keys, uint32_t count)
    {
        Order less;
        const uint32_t total = this->m_keys.GetCount();
        uint32_t from;
        if (count == 0 || total == 0)
            return 0;
        BisectSortedKeys<K, Order>(this->m_keys.GetItems(), total, keys[0], from);
        uint32_t kept = from;
        uint32_t next = 0;
        for (uint32_t i = from; i < total; ++i)
        {
            const K& key = this->m_keys[i];
            while (next < count && less(keys[next], key))
                ++next;
            if (next < count && !less(key, keys[next]))
            {
                ++next;
                continue;
            }
            if (kept != i)
            {
                this->m_keys[kept] = this->m_keys[i];
                this->m_values[kept] = this->m_values[i];
            }
            ++kept;
        }
        const uint32_t removed = total - kept;
        this->m_keys.RemoveAt(kept, removed);
        this->m_values.RemoveAt(kept, removed);
        return removed;
    }

    // Adds the pairs of a strictly ascending key list in one merge from the
    // end (a key present already keeps its value). False, with the table
    // unchanged, when it cannot grow.
    bool AddSorted(const K* keys, const V* values, uint32_t count)
    {
        Order less;
        const uint32_t total = this->m_keys.GetCount();
        uint32_t added = 0;
        uint32_t at;
        for (uint32_t n = 0; n < count; ++n)
            added += BisectSortedKeys<K, Order>(this->m_keys.GetItems(), total, keys[n], at) ? 0 : 1;
        if (added == 0)
            return true;
        if (!this->Reserve(total + added))
            return false;
        this->m_keys.AddEmpty(added, true);
        this->m_values.AddEmpty(added, true);
        // Filled from the end, so that every entry moves once.
        uint32_t read = total, write = total + added, next = count;
        while (next > 0)
        {
            const K& key = keys[next - 1];
            if (read > 0 && !less(this->m_keys[read - 1], key))
            {
                if (!less(key, this->m_keys[read - 1]))
                    --next; // present: kept as it is
                else
                {
                    --read;
                    --write;
                    this->m_keys[write] = this->m_keys[read];
                    this->m_values[write] = this->m_values[read];
                }
                continue;
            }
            --next;
            --write;
            this->m_keys[write] = key;
            this->m_values[write] = values[next];
        }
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
