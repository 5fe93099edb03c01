// Table keyed by addresses, ascending, found by bisection. Core library, for
// maps from engine objects to their records. The table never dereferences or
// deletes what its keys point to.
#pragma once

#include "SortedHashTable.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

template <typename V, uint8_t Category>
class PointerHashTable
{
public:
    PointerHashTable() = default;
    virtual ~PointerHashTable() = default;
    PointerHashTable(const PointerHashTable&) = delete;
    PointerHashTable& operator=(const PointerHashTable&) = delete;

    // False, with no change, when the pointer is present or storage ran out.
    bool Add(const void* pointer, const V& value)
    {
        uintptr_t key = reinterpret_cast<uintptr_t>(pointer);
        uint32_t index;
        if (BisectSortedKeys<uintptr_t, AscendingKeyOrder<uintptr_t>>(m_keys.GetItems(), m_keys.GetCount(), key, index))
            return false;
        if (!m_keys.InsertAt(index, key))
            return false;
        if (m_values.InsertAt(index, value))
            return true;
        m_keys.RemoveAt(index);
        return false;
    }

    bool SearchIndex(const void* pointer, uint32_t& index) const
    {
        uint32_t at;
        if (!BisectSortedKeys<uintptr_t, AscendingKeyOrder<uintptr_t>>(
                m_keys.GetItems(), m_keys.GetCount(), reinterpret_cast<uintptr_t>(pointer), at))
            return false;
        index = at;
        return true;
    }

    bool Remove(const void* pointer)
    {
        uint32_t index;
        if (!SearchIndex(pointer, index))
            return false;
        RemoveAt(index);
        return true;
    }

    void RemoveAt(uint32_t index)
    {
        m_keys.RemoveAt(index);
        m_values.RemoveAt(index);
    }

    void RemoveAll(bool freeMemory = true)
    {
        m_keys.RemoveAll(freeMemory);
        m_values.RemoveAll(freeMemory);
    }

    uint32_t GetCount() const { return m_keys.GetCount(); }
    void* GetKeyAt(uint32_t index) const { return reinterpret_cast<void*>(m_keys[index]); }
    V& GetValueAt(uint32_t index) { return m_values[index]; }
    const V& GetValueAt(uint32_t index) const { return m_values[index]; }

    // Debug aid for tests: strictly ascending addresses, one value per key.
    bool CheckInvariants() const
    {
        for (uint32_t i = 1; i < m_keys.GetCount(); ++i)
        {
            if (m_keys[i - 1] >= m_keys[i])
                return false;
        }
        return m_keys.GetCount() == m_values.GetCount() && m_keys.CheckInvariants() && m_values.CheckInvariants();
    }

private:
    Array<uintptr_t, Category> m_keys;
    Array<V, Category> m_values;
};

} // namespace EngineCore
} // namespace Orrery
