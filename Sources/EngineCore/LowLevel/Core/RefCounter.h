// Intrusive reference count of shared engine objects (resources, scenes,
// objects, models, buffers, HUD trees). Core library. The count is 1 after
// construction; Release of the concrete class destroys the object and frees
// its Memory block when the last reference goes. No lock: counts change on
// the thread that owns the object graph.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class RefCounter
{
public:
    // Drops one reference; the last one destroys the object.
    virtual void Release() = 0;
    virtual ~RefCounter();
    RefCounter(const RefCounter&) = delete;
    RefCounter& operator=(const RefCounter&) = delete;

    void AddRef() { ++m_referenceCount; }
    uint32_t GetReferenceCount() const { return m_referenceCount; }

protected:
    RefCounter() = default;

    // For Release: drops one reference and tells whether it was the last,
    // after which the caller destroys and frees the object (Memory::Delete
    // of its own class, since the block is that class's size). A count already
    // at 0 stays there. Inline: scene walks release every object each frame.
    bool DropReference()
    {
        if (m_referenceCount == 0)
            return false;
        return --m_referenceCount == 0;
    }

private:
    uint32_t m_referenceCount = 1;
};

template <typename T>
struct ReferenceSlot
{
    typedef T Type;
};

// Points slot at object, the slot holding one reference: the new object is
// retained before the old one is released, so that releasing the old one
// cannot free the new. Nothing happens when they are the same. The slot
// alone names the type, so that null can be passed.
template <typename T>
void ReplaceReference(T*& slot, typename ReferenceSlot<T>::Type* object)
{
    if (slot == object)
        return;
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

} // namespace EngineCore
} // namespace Orrery
