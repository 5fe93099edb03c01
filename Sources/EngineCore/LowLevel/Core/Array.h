// The engine's dynamic array: items, count, capacity over one variable block
// of Memory in the array's category (the capacity sits in the block header).
// Elements are relocated by byte copy, so element types must tolerate moving
// without their copy constructor. Not copyable by accident: use Copy().
#pragma once

#include "Assert.h"
#include "Memory.h"

#include <cstring>
#include <new>

namespace Orrery {
namespace EngineCore {

template <typename T, uint8_t Category>
class Array
{
public:
    Array() = default;
    ~Array()
    {
        DestroyRange(0, m_count);
        m_count = 0;
        FreeExtra();
    }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    T* GetItems() { return m_items; }
    const T* GetItems() const { return m_items; }
    uint32_t GetCount() const { return m_count; }
    uint32_t GetCapacity() const { return m_capacity; }
    // index must be below GetCount (checked in debug builds).
    T& operator[](uint32_t index)
    {
        LUMO_ASSERT(index < m_count);
        return m_items[index];
    }
    const T& operator[](uint32_t index) const
    {
        LUMO_ASSERT(index < m_count);
        return m_items[index];
    }

    // Capacity + extra, or the engine's rule when extra is 0: 4 when empty,
    // doubling below 1024, then 1024 at a time. False leaves the array as it was.
    bool Grow(uint32_t extra)
    {
        uint32_t capacity = NextCapacity(extra);
        T* block = AllocBlock(capacity);
        if (!block)
            return false;
        Replace(block, capacity);
        return true;
    }

    // Shrinks the block to the count (frees it when empty). Returns the
    // capacity after the call; 0 when a smaller block could not be obtained.
    uint32_t FreeExtra()
    {
        if (m_count == 0)
        {
            ReleaseBlock(m_items, m_capacity);
            m_items = nullptr;
            m_capacity = 0;
            return 0;
        }
        if (m_count < m_capacity)
        {
            T* block = AllocBlock(m_count);
            if (!block)
                return 0;
            Replace(block, m_count);
        }
        return m_capacity;
    }

    // Index of the new element, or -1 when the array could not grow.
    int32_t Add(const T& value)
    {
        if (m_count == m_capacity)
            return AddGrowing(value);
        new (&m_items[m_count]) T(value);
        return static_cast<int32_t>(m_count++);
    }

    // Add for lists that may reach millions of elements: a full block of
    // 1,024 or more doubles rather than taking the step, which is copied once
    // per step (the step is still tried when a doubled block cannot be had).
    int32_t AddDoubling(const T& value)
    {
        if (m_count == m_capacity && m_capacity >= kStepFrom && !Contains(&value))
            Grow(m_capacity);
        return Add(value);
    }

    // Index of the first of n new elements, or -1 when a growth failed (the
    // elements added before the failure stay).
    int32_t AddEmpty(uint32_t n, bool construct)
    {
        uint32_t first = m_count;
        for (uint32_t i = 0; i < n; ++i)
        {
            if (m_count == m_capacity && !Grow(0))
                return -1;
            if (construct)
                new (&m_items[m_count]) T();
            ++m_count;
        }
        return static_cast<int32_t>(first);
    }

    bool InsertAt(uint32_t index, const T& value)
    {
        if (index > m_count)
            return false;
        if (index == m_count)
            return Add(value) >= 0;
        if (Contains(&value))
        {
            T copy(value);
            return InsertAt(index, copy);
        }
        if (!OpenGap(index))
            return false;
        new (&m_items[index]) T(value);
        return true;
    }

    bool InsertEmptyAt(uint32_t index)
    {
        if (index > m_count)
            return false;
        if (index == m_count)
            return AddEmpty(1, true) >= 0;
        if (!OpenGap(index))
            return false;
        new (&m_items[index]) T();
        return true;
    }

    // Index of the first appended element, or -1 when growing failed.
    int32_t Append(const Array& other)
    {
        uint32_t added = other.m_count;
        uint64_t wanted = 2ull * m_count + added;
        if (m_capacity < wanted && wanted <= UINT32_MAX)
            Grow(static_cast<uint32_t>(wanted) - m_capacity);
        int32_t first = static_cast<int32_t>(m_count);
        for (uint32_t i = 0; i < added; ++i)
        {
            if (Add(other.m_items[i]) < 0)
                return -1;
        }
        return first;
    }

    // Explicit deep copy; false when the storage could not be obtained.
    bool Copy(const Array& other)
    {
        if (&other == this)
            return true;
        DestroyRange(0, m_count);
        m_count = 0;
        if (m_capacity < other.m_count && !Grow(other.m_count - m_capacity))
            return false;
        for (uint32_t i = 0; i < other.m_count; ++i)
            new (&m_items[m_count++]) T(other.m_items[i]);
        return true;
    }

    void RemoveAt(uint32_t index, uint32_t n = 1)
    {
        if (n == 0 || index >= m_count || n > m_count - index)
            return;
        DestroyRange(index, index + n);
        uint32_t tail = m_count - index - n;
        if (tail)
            std::memmove(static_cast<void*>(&m_items[index]), static_cast<const void*>(&m_items[index + n]), sizeof(T) * tail);
        m_count -= n;
    }

    void RemoveAll(bool freeMemory = true, bool destroyElements = true)
    {
        if (destroyElements)
            DestroyRange(0, m_count);
        m_count = 0;
        if (freeMemory)
            FreeExtra();
    }

    void SetAt(uint32_t index, const T& value)
    {
        if (index < m_count)
            m_items[index] = value;
    }

    // Debug aid for tests: the count never exceeds the capacity and storage
    // exists exactly when there is capacity.
    bool CheckInvariants() const
    {
        return m_count <= m_capacity && (m_capacity == 0) == (m_items == nullptr);
    }

private:
    // Blocks double up to this capacity, then grow by this many at a time.
    enum : uint32_t { kStepFrom = 1024 };

    // 0 when the new capacity would not fit in 32 bits (AllocBlock refuses it).
    uint32_t NextCapacity(uint32_t extra) const
    {
        if (extra)
            return extra > UINT32_MAX - m_capacity ? 0 : m_capacity + extra;
        if (m_capacity == 0)
            return 4;
        if (m_capacity < kStepFrom)
            return m_capacity * 2;
        return m_capacity > UINT32_MAX - kStepFrom ? 0 : m_capacity + kStepFrom;
    }

    bool Contains(const T* p) const { return p >= m_items && p < m_items + m_count; }

    // Add into a new block. Out of line, so that the rest of Add is small
    // enough to inline at its many call sites.
    __attribute__((noinline)) int32_t AddGrowing(const T& value)
    {
        // Construct from value before the old block goes: value may live in it.
        uint32_t capacity = NextCapacity(0);
        T* block = AllocBlock(capacity);
        if (!block)
            return -1;
        if (m_count)
            std::memcpy(static_cast<void*>(block), static_cast<const void*>(m_items), sizeof(T) * m_count);
        new (&block[m_count]) T(value);
        ReleaseBlock(m_items, m_capacity);
        m_items = block;
        m_capacity = capacity;
        return static_cast<int32_t>(m_count++);
    }

    static T* AllocBlock(uint32_t capacity)
    {
        if (capacity < 1 || static_cast<uint64_t>(capacity) * sizeof(T) > UINT32_MAX - kMemoryBlockHeaderSize)
            return nullptr;
        return static_cast<T*>(Memory::AllocVariable(capacity, static_cast<uint32_t>(capacity * sizeof(T)),
                                                      Category, __FILE__, __LINE__));
    }

    static void ReleaseBlock(T* items, uint32_t capacity)
    {
        if (items)
            Memory::FreeVariable(items, static_cast<uint32_t>(capacity * sizeof(T)));
    }

    void Replace(T* block, uint32_t capacity)
    {
        if (m_count)
            std::memcpy(static_cast<void*>(block), static_cast<const void*>(m_items), sizeof(T) * m_count);
        ReleaseBlock(m_items, m_capacity);
        m_items = block;
        m_capacity = capacity;
    }

    bool OpenGap(uint32_t index)
    {
        if (m_count == m_capacity && !Grow(0))
            return false;
        std::memmove(static_cast<void*>(&m_items[index + 1]), static_cast<const void*>(&m_items[index]), sizeof(T) * (m_count - index));
        ++m_count;
        return true;
    }

    void DestroyRange(uint32_t from, uint32_t to)
    {
        for (uint32_t i = from; i < to; ++i)
            m_items[i].~T();
    }

    T* m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

} // namespace EngineCore
} // namespace Orrery
