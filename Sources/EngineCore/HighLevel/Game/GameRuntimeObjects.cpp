#include "GameRuntimeObjects.h"

#include "Game.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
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

// A group's children are numbered and registered after it, in order, each
// group's own children before its next sibling. A failure stops there:
// what was registered before stays.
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
    ObjectGroupAttributes* group = object->GetGroupAttributes();
    for (uint32_t i = 0; group && i < group->GetChildCount(); ++i)
    {
        Object* child = group->GetChildAt(i);
        child->SetID(m_nextID++);
        if (!Register(child->GetID(), child))
            return false;
    }
    return true;
}

// Recursive: each child is destroyed first, the same way. Deferred, the group
// then loses its children (kept where they are in the world) and becomes a
// plain object; immediate and not recursive, the children are only detached.
void GameRuntimeObjects::DestroyGroupChildren(Object* group, bool deferred, bool recursive)
{
    ObjectGroupAttributes* children = group->GetGroupAttributes();
    if (!children)
        return;
    for (uint32_t i = 0; recursive && i < children->GetChildCount(); ++i)
    {
        // Its destruction may drop the last other reference.
        Object* child = children->GetChildAt(i);
        child->AddRef();
        Destroy(child->GetID(), deferred, true);
        child->Release();
        // Deactivation scripts may have taken the group's children away.
        if (!(children = group->GetGroupAttributes()))
            return;
    }
    if (deferred)
    {
        children->RemoveAllChildren(true);
        group->DestroyAttributes(Object::kTypeGroup, false);
    }
    else if (!recursive)
        children->RemoveAllChildren(true);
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

namespace {
// A child goes with its runtime group: destroyed alone it would leave its
// parent's list pointing at an object that is out of every table.
uint32_t TopRuntimeAncestorID(const Object* object, uint32_t objectID)
{
    for (const Object* parent = object ? object->GetParent() : nullptr;
         parent && GameRuntimeObjects::IsRuntimeID(parent->GetID()); parent = parent->GetParent())
        objectID = parent->GetID();
    return objectID;
}
} // namespace

// The topmost runtime ancestor of the object first, when it has one: its
// children are then detached and stay registered for a later turn.
bool GameRuntimeObjects::DestroyWithAncestors(uint32_t objectID)
{
    const uint32_t topID = TopRuntimeAncestorID(Find(objectID), objectID);
    return (topID != objectID && Destroy(topID, false, false)) || Destroy(objectID, false, false);
}

// Last entry first: each removal then moves nothing in the tables.
void GameRuntimeObjects::DestroyAll()
{
    while (m_objects.GetCount() != 0)
    {
        const uint32_t last = m_objects.GetCount() - 1;
        const uint32_t objectID = m_objects.GetKeyAt(last);
        if (!DestroyWithAncestors(objectID) && m_objects.GetCount() == last + 1 &&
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
            if (object && object->GetScene() == scene && DestroyWithAncestors(m_objects.GetKeyAt(i)))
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
