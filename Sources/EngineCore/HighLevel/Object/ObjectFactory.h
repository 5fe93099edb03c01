// Maker of scene objects. Object layer; owned by the Kernel, created at its
// initialisation and deleted at its shutdown after every scene and model is
// gone. Keeps a pool of pre-constructed objects so that runtime creation does
// not allocate, falls back to the heap when the pool is used up, and numbers
// an object and its group descendants.
#pragma once

#include "Object.h"

#include "EngineCore/LowLevel/Core/Pool.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class ObjectModel;

class ObjectFactory
{
public:
    enum : uint32_t { kPoolSize = 1024 };

    // Without memory for the pool every object comes from the heap.
    ObjectFactory();
    // Destroys every pooled object, used or free; heap objects are left alone.
    ~ObjectFactory();
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    // A new object with the attributes of typeMask and one reference; a
    // non-zero id numbers it and its descendants. Null when memory runs out.
    Object* CreateObject(uint32_t typeMask, uint32_t id);
    // A copy of source (its model too); null for a null source.
    Object* CreateObjectCopy(const Object* source, uint32_t id);
    // An object made after the model; an empty object for a null model.
    Object* CreateObjectFromModel(ObjectModel* model, uint32_t id);
    // Called by the object's last Release: a pooled object is replaced by a
    // fresh one in its slot, a heap object freed. True.
    bool DestroyObject(Object* object);
    // Gives id to object and consecutive ids to its descendants, depth
    // first; returns the id after the last one used.
    uint32_t RecursivelyAssignID(Object* object, uint32_t id);

    // Logs the pooled objects in use (category 1); the Kernel calls it at shutdown.
    void Dump() const;

    uint32_t GetUsedCount() const { return m_pool.GetUsedCount(); }
    bool IsPooled(const Object* object) const { return m_pool.GetUsedCount() != 0 && m_pool.Owns(object); }
    // Debug aid for tests: the pool's lists are whole.
    bool CheckInvariants() const { return m_pool.CheckInvariants(); }

private:
    Pool<Object, kMemCategoryObjects> m_pool;
};

} // namespace EngineCore
} // namespace Orrery
