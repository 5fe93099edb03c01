#include "GameRuntimeObjects.h"

#include "Game.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <algorithm>

namespace Orrery {
namespace EngineCore {

Object* GameRuntimeObjects::Create(ObjectModel* model, uint32_t objectID)
{
    // A missing model is refused here: only CreateEmpty asks for no model.
    return MakeObject(model, objectID, false);
}

Object* GameRuntimeObjects::CreateEmpty(uint32_t objectID) { return MakeObject(nullptr, objectID, true); }

Object* GameRuntimeObjects::MakeObject(ObjectModel* model, uint32_t objectID, bool empty)
{
    if (objectID == kIDFlag)
        objectID = m_nextID++;
    else if (!IsRuntimeID(objectID))
    {
        Log::Warning(kLogCategoryDebug, "Trying to create a runtime object without the ID runtime flag... ignored");
        return nullptr;
    }
    else
        m_nextID = std::max(m_nextID, objectID + 1);
    ObjectFactory* factory = Kernel::GetInstance()->GetObjectFactory();
    // Without a model the factory makes an empty object.
    Object* object = factory && (model || empty) ? factory->CreateObjectFromModel(model, objectID) : nullptr;
    if (!object)
    {
        Log::Warning(kLogCategoryDebug,
                     "Could not create a runtime object : model not found or object pool is full...");
        return nullptr;
    }
    if (!Register(objectID, object))
    {
        Log::Warning(kLogCategoryDebug, "Could not create a runtime object : ID already in use...");
        object->Release();
        return nullptr;
    }
    object->Release();
    return object;
}

// Objects have no hierarchy yet, so a group has no children to number.
bool GameRuntimeObjects::Register(uint32_t objectID, Object* object)
{
    // Many objects made in a row must not copy the table once per step.
    if (object)
        m_objects.DoubleWhenFull();
    if (!object || !m_objects.Add(objectID, object))
    {
        Log::Warning(kLogCategoryDebug, "Could not create a runtime object : ID already in use...");
        return false;
    }
    object->AddRef();
    return true;
}

// Objects have no hierarchy yet: a group has no children to destroy or
// detach. Deferred, it still becomes a plain object.
void GameRuntimeObjects::DestroyGroupChildren(Object* group, bool deferred, bool)
{
    if (deferred)
        group->DestroyAttributes(Object::kTypeGroup, false);
}

bool GameRuntimeObjects::Destroy(uint32_t objectID, bool deferred, bool recursive)
{
    if (!IsRuntimeID(objectID))
    {
        Log::Warning(kLogCategoryDebug, "Trying to delete a non-runtime object... ignored");
        return false;
    }
    uint32_t index;
    const bool found = m_objects.SearchIndex(objectID, index);
    if (deferred)
    {
        Object* object = found ? m_objects.GetValueAt(index) : nullptr;
        if (!object)
            return true;
        if (object->GetTypeMask() & Object::kTypeGroup)
            DestroyGroupChildren(object, true, recursive);
        object->SetStateFlag(Object::kStateBeingDestroyed);
        m_pendingDestructions.Add(objectID);
        m_game.ClearObjectReferences(object);
        return true;
    }
    if (!found)
        return false;
    Object* object = m_objects.GetValueAt(index);
    m_objects.RemoveAt(index);
    if (!object)
        return true;
    if (object->GetState() & Object::kStateActive)
    {
        object->ClearStateFlag(Object::kStateActive);
        object->Deactivate();
    }
    if (object->GetTypeMask() & Object::kTypeGroup)
        DestroyGroupChildren(object, false, recursive);
    m_game.ClearObjectReferences(object);
    if (Scene* scene = object->GetScene())
        scene->RemoveObject(object, false);
    object->Release();
    return true;
}

// Last entry first: each removal then moves nothing in the tables.
void GameRuntimeObjects::DestroyAll()
{
    while (m_objects.GetCount() != 0)
    {
        const uint32_t last = m_objects.GetCount() - 1;
        const uint32_t objectID = m_objects.GetKeyAt(last);
        if (!Destroy(objectID, false, false) && m_objects.GetCount() == last + 1 &&
            m_objects.GetKeyAt(last) == objectID)
        {
            // Registered under an identifier without the runtime flag: the
            // table's reference goes with the entry.
            Object* object = m_objects.GetValueAt(last);
            m_objects.RemoveAt(last);
            if (object)
                object->Release();
        }
    }
    m_nextID = kFirstID;
}

void GameRuntimeObjects::DestroyPending()
{
    while (m_pendingDestructions.GetCount() != 0)
    {
        uint32_t last = m_pendingDestructions.GetCount() - 1;
        Destroy(m_pendingDestructions[last], false, true);
        // A destruction may have queued more: drop the entry it was.
        m_pendingDestructions.RemoveAt(last);
    }
}

// Last entry first, as DestroyAll: a removal from the front of the tables
// would move every later entry, once per object. Deactivation scripts may add
// or remove entries meanwhile, so the walk is made again while it destroyed
// something and an object of the scene is left.
void GameRuntimeObjects::DestroyAllOf(Scene* scene)
{
    bool again = true;
    while (again)
    {
        bool destroyed = false;
        for (uint32_t i = m_objects.GetCount(); i-- > 0;)
        {
            if (i >= m_objects.GetCount())
                continue;
            Object* object = m_objects.GetValueAt(i);
            if (object && object->GetScene() == scene && Destroy(m_objects.GetKeyAt(i), false, false))
                destroyed = true;
        }
        again = false;
        for (uint32_t i = 0; destroyed && !again && i < m_objects.GetCount(); ++i)
        {
            const Object* object = m_objects.GetValueAt(i);
            again = object && object->GetScene() == scene;
        }
    }
}

void GameRuntimeObjects::RecomputeNextID()
{
    uint32_t next = kFirstID;
    for (uint32_t i = 0; i < m_objects.GetCount(); ++i)
        next = std::max(next, m_objects.GetKeyAt(i) + 1);
    for (uint32_t i = 0; i < m_pendingDestructions.GetCount(); ++i)
        next = std::max(next, m_pendingDestructions[i] + 1);
    m_nextID = next;
}

Object* GameRuntimeObjects::Find(uint32_t objectID) const
{
    uint32_t index;
    return m_objects.SearchIndex(objectID, index) ? m_objects.GetValueAt(index) : nullptr;
}

} // namespace EngineCore
} // namespace Orrery
