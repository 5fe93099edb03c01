// Key/value table over two parallel engine Arrays (key i belongs to value i),
// searched linearly; the base of the sorted tables. Core library, used by
// every subsystem that maps names or identifiers; owners hold tables by value
// and guard shared ones with their own Mutex. Not copyable by accident: Copy().
#pragma once

#include "Array.h"

namespace Orrery {
namespace EngineCore {

template <typename K, typename V, uint8_t Category>
class HashTable
{
public:
    HashTable() = default;
    virtual ~HashTable() = default;
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    // False, with no change, when the key is present or storage ran out.
    virtual bool Add(const K& key, const V& value)
    {
        uint32_t index;
        if (SearchIndex(key, index))
            return false;
        return InsertAt(m_keys.GetCount(), key, &value);
    }

    // As Add, with a default-constructed value.
    virtual bool AddEmpty(const K& key)
    {
        uint32_t index;
        if (SearchIndex(key, index))
            return false;
        return InsertAt(m_keys.GetCount(), key, nullptr);
    }

    virtual bool Remove(const K& key)
    {
        uint32_t index;
        if (!SearchIndex(key, index))
            return false;
        RemoveAt(index);
        return true;
    }

    // An index beyond an array leaves that array alone.
    virtual void RemoveAt(uint32_t index)
    {
        m_keys.RemoveAt(index);
        m_values.RemoveAt(index);
    }

    virtual void RemoveAll(bool freeMemory = true)
    {
        m_keys.RemoveAll(freeMemory);
        m_values.RemoveAll(freeMemory);
    }

    // Replaces the content by copies of other's. Storage is reserved first, so
    // a false result leaves the table as it was.
    virtual bool Copy(const HashTable& other)
    {
        if (&other == this)
            return true;
        uint32_t count = other.m_keys.GetCount();
        if (m_keys.GetCapacity() < count && !m_keys.Grow(count - m_keys.GetCapacity()))
            return false;
        if (m_values.GetCapacity() < count && !m_values.Grow(count - m_values.GetCapacity()))
            return false;
        return m_keys.Copy(other.m_keys) && m_values.Copy(other.m_values);
    }

    // First key equal to the given one, in storage order.
    virtual bool SearchIndex(const K& key, uint32_t& index) const
    {
        for (uint32_t i = 0; i < m_keys.GetCount(); ++i)
        {
            if (m_keys[i] == key)
            {
                index = i;
                return true;
            }
        }
        return false;
    }

    uint32_t GetCount() const { return m_keys.GetCount(); }
    // Where Array's growth turns from doubling to a fixed step.
    enum : uint32_t { kFixedStepFrom = 1024 };

    uint32_t GetCapacity() const { return m_keys.GetCapacity(); }
    // Room for count entries in both arrays at once, for a caller about to
    // add many; false (the table unchanged in content) when it cannot be had.
    bool Reserve(uint32_t count)
    {
        if (m_keys.GetCapacity() < count && !m_keys.Grow(count - m_keys.GetCapacity()))
            return false;
        return m_values.GetCapacity() >= count || m_values.Grow(count - m_values.GetCapacity());
    }
    // Doubles a full table past the arrays' own doubling range (they grow by
    // a fixed step there), for callers that add many entries one at a time.
    // A failure only leaves the fixed step to the next add.
    void DoubleWhenFull()
    {
        const uint32_t count = m_keys.GetCount();
        if (count >= kFixedStepFrom && count >= m_keys.GetCapacity() && count <= UINT32_MAX / 2)
            Reserve(count * 2);
    }
    const K& GetKeyAt(uint32_t index) const { return m_keys[index]; }
    V& GetValueAt(uint32_t index) { return m_values[index]; }
    const V& GetValueAt(uint32_t index) const { return m_values[index]; }
    // GetCount values in key order, for a walk over all of them.
    const V* GetValues() const { return m_values.GetItems(); }

    // Debug aid for tests: one value per key, both arrays sound.
    bool CheckInvariants() const
    {
        return m_keys.GetCount() == m_values.GetCount() && m_keys.CheckInvariants() && m_values.CheckInvariants();
    }

protected:
    // Inserts key and value (default-constructed when null) at index of both
    // arrays; when the second array cannot grow the first is rolled back.
    bool InsertAt(uint32_t index, const K& key, const V* value)
    {
        if (!m_keys.InsertAt(index, key))
            return false;
        bool inserted = value ? m_values.InsertAt(index, *value) : m_values.InsertEmptyAt(index);
        if (!inserted)
            m_keys.RemoveAt(index);
        return inserted;
    }

    Array<K, Category> m_keys;
    Array<V, Category> m_values;
};

} // namespace EngineCore
} // namespace Orrery
