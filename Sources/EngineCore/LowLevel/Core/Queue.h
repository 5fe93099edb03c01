// Ring of fixed capacity: pushes are refused when it is full, and it never
// grows by itself. Core library: the input device's event queues, the file
// manager's request queues, terrain and ocean jobs, frame-time samples. The
// owner guards a queue shared between threads with its own Mutex.
#pragma once

#include "Assert.h"
#include "Memory.h"

#include <new>

namespace Orrery {
namespace EngineCore {

template <typename T, uint8_t Category>
class Queue
{
public:
    // No block: every push is refused until SetCapacity.
    Queue() = default;
    // When the block cannot be had the queue has capacity 0.
    explicit Queue(uint32_t capacity) { Allocate(capacity); }
    ~Queue()
    {
        Clear();
        Release();
    }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // False, with nothing written, when full (or without a block). Callers that
    // must keep the newest value pop the oldest first.
    bool Push(const T& value)
    {
        if (m_count == m_capacity)
            return false;
        new (&m_items[Slot(m_count)]) T(value);
        ++m_count;
        return true;
    }

    // Takes the oldest element; false when empty.
    bool Pop(T& out)
    {
        if (m_count == 0)
            return false;
        T& item = m_items[m_head];
        out = item;
        item.~T();
        m_head = Slot(1);
        --m_count;
        return true;
    }

    // Empties the queue; a different capacity takes a new block (capacity 0
    // when that fails). False when the new block could not be had.
    bool SetCapacity(uint32_t capacity)
    {
        Clear();
        if (capacity == m_capacity)
            return true;
        Release();
        return Allocate(capacity);
    }

    // The element index places after the oldest (0: the oldest), for owners
    // that look through or blank queued items; index must be below GetCount.
    T& GetAt(uint32_t index)
    {
        LUMO_ASSERT(index < m_count);
        return m_items[Slot(index)];
    }
    const T& GetAt(uint32_t index) const
    {
        LUMO_ASSERT(index < m_count);
        return m_items[Slot(index)];
    }

    uint32_t GetCount() const { return m_count; }
    uint32_t GetCapacity() const { return m_capacity; }
    bool IsEmpty() const { return m_count == 0; }
    bool IsFull() const { return m_count == m_capacity; }

    // Debug aid for tests.
    bool CheckInvariants() const
    {
        return m_count <= m_capacity && (m_capacity == 0) == (m_items == nullptr) &&
               (m_capacity == 0 ? m_head == 0 : m_head < m_capacity);
    }

private:
    uint32_t Slot(uint32_t offset) const
    {
        return static_cast<uint32_t>((uint64_t(m_head) + offset) % m_capacity);
    }

    bool Allocate(uint32_t capacity)
    {
        if (capacity == 0)
            return true;
        if (uint64_t(capacity) * sizeof(T) > UINT32_MAX - kMemoryBlockHeaderSize)
            return false;
        m_items = static_cast<T*>(Memory::AllocVariable(capacity, static_cast<uint32_t>(capacity * sizeof(T)),
                                                         Category, __FILE__, __LINE__));
        if (!m_items)
            return false;
        m_capacity = capacity;
        return true;
    }

    void Release()
    {
        Memory::FreeVariable(m_items, static_cast<uint32_t>(m_capacity * sizeof(T)));
        m_items = nullptr;
        m_capacity = 0;
    }

    void Clear()
    {
        for (uint32_t i = 0; i < m_count; ++i)
            m_items[Slot(i)].~T();
        m_count = 0;
        m_head = 0;
    }

    T* m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    uint32_t m_head = 0;
};

} // namespace EngineCore
} // namespace Orrery
