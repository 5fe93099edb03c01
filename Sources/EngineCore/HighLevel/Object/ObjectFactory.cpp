/*
 * Supplies objects from a pool built up front, turns to the heap once the pool gives none, and
 * takes both kinds back through DestroyObject, which tells them apart by address. Copies and
 * objects made from a model start in CreateObject and are then filled by Object::Copy. Free pool
 * slots hold constructed objects at all times, so a slot is rebuilt before it is given back.
 */
#include "ObjectFactory.h"

#include "ObjectGroupAttributes.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <new>

namespace Orrery {
namespace EngineCore {

ObjectFactory::ObjectFactory() { m_pool.Create(kPoolSize); }

ObjectFactory::~ObjectFactory() { m_pool.Destroy(); }

Object* ObjectFactory::CreateObject(uint32_t typeMask, uint32_t id)
{
    Object* object = m_pool.Take();
    if (!object)
        object = Memory::New<Object>(kMemCategoryObjects);
    if (!object)
        return nullptr;
    object->CreateAttributes(typeMask, true);
    if (id != 0)
        RecursivelyAssignID(object, id);
    return object;
}

Object* ObjectFactory::CreateObjectCopy(const Object* source, uint32_t id)
{
    if (!source)
        return nullptr;
    Object* object = CreateObject(source->GetTypeMask(), id);
    if (object)
        object->Copy(*source, true);
    return object;
}

Object* ObjectFactory::CreateObjectFromModel(ObjectModel* model, uint32_t id)
{
    // Starts with no attributes, because Copy creates those of the default object. A model without
    // a default object yields the empty object.
    Object* object = CreateObject(0, id);
    if (!object || !model)
        return object;
    if (const Object* defaultObject = model->GetDefaultObject())
        object->Copy(*defaultObject, true);
    return object;
}

bool ObjectFactory::DestroyObject(Object* object)
{
    if (!object)
        return true;
    if (!IsPooled(object))
    {
        Memory::Delete(object);
        return true;
    }
    // Destroyed before its slot is free again: its destructor may create or
    // destroy other objects.
    object->~Object();
    // CreateObject uses what Take returns without constructing it, so the slot needs a live object
    // again before Give.
    new (object) Object();
    m_pool.Give(object);
    return true;
}

// Numbers an object before its children. From id 10, an object with two children, the first having
// one child itself, gets 10, then 11 and 12 for the first branch and 13 for the second child; the
// result is 14.
uint32_t ObjectFactory::RecursivelyAssignID(Object* object, uint32_t id)
{
    object->SetID(id++);
    if (ObjectGroupAttributes* group = object->GetGroupAttributes())
    {
        for (uint32_t i = 0; i < group->GetChildCount(); ++i)
            id = RecursivelyAssignID(group->GetChildAt(i), id);
    }
    return id;
}

void ObjectFactory::Dump() const
{
    Log::Message(kLogCategoryDebug, "========================");
    Log::Message(kLogCategoryDebug, "Dumping Object Factory :");
    Log::Message(kLogCategoryDebug, "========================");
    Log::MessageF(kLogCategoryDebug, "%d Objects :", static_cast<int>(m_pool.GetUsedCount()));
    m_pool.ForEachUsed([](const Object& object) {
        Log::MessageF(kLogCategoryDebug, "    -> '%s' (%d)", "", static_cast<int>(object.GetReferenceCount()));
    });
    Log::Message(kLogCategoryDebug, "========================");
}

} // namespace EngineCore
} // namespace Orrery
