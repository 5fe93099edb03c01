#include "GameRuntimeObjects.h"

#include "Game.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/WorkStack.h"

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

namespace {
// A group whose children are being walked, and the next child to take. The
// walks use a work list rather than recursion: a script may nest groups
// without end.
struct GroupWalk
{
    Object* object;
    uint32_t objectID;
    uint32_t next;
};
using GroupWalks = WorkStack<GroupWalk, kMemCategoryMisc>;
} // namespace

bool GameRuntimeObjects::AddToTable(uint32_t objectID, Object* object)
{
    // Many objects made in a row must not copy the table once per step.
    if (object)
        m_objects.DoubleWhenFull();
    uint32_t emptied;
    if (object && m_emptyingEntries && m_objects.SearchIndex(objectID, emptied) && !m_objects.GetValueAt(emptied))
        m_objects.GetValueAt(emptied) = object;
    else if (!object || !m_objects.Add(objectID, object))
    {
        Log::Warning(kLogCategoryDebug, "Could not create a runtime object : ID already in use...");
        return false;
    }
    object->AddRef();
    return true;
}

// A group's children are numbered and registered after it, in order, each
// group's own children before its next sibling. A failure stops there:
// what was registered before stays.
bool GameRuntimeObjects::Register(uint32_t objectID, Object* object)
{
    if (!AddToTable(objectID, object))
        return false;
    GroupWalks walks;
    if (object->GetGroupAttributes() && !walks.Push(GroupWalk{object, objectID, 0}))
        return false;
    while (!walks.IsEmpty())
    {
        GroupWalk& walk = walks.Top();
        ObjectGroupAttributes* group = walk.object->GetGroupAttributes();
        if (!group || walk.next >= group->GetChildCount())
        {
            walks.Pop();
            continue;
        }
        Object* child = group->GetChildAt(walk.next++);
        child->SetID(m_nextID++);
        if (!AddToTable(child->GetID(), child) ||
            (child->GetGroupAttributes() && !walks.Push(GroupWalk{child, child->GetID(), 0})))
            return false;
    }
    return true;
}

// Immediate: out of the table and deactivated, the table's reference now
// the caller's. Deferred: only found. Null when there is nothing to
// destroy, with Destroy's answer in result.
Object* GameRuntimeObjects::BeginDestroy(uint32_t objectID, bool deferred, bool& result)
{
    result = false;
    if (!IsRuntimeID(objectID))
    {
        Log::Warning(kLogCategoryDebug, "Trying to delete a non-runtime object... ignored");
        return nullptr;
    }
    uint32_t index;
    // An emptied entry (DestroyAll under way) is gone already.
    const bool found = m_objects.SearchIndex(objectID, index) && m_objects.GetValueAt(index);
    result = deferred || found;
    if (!found)
        return nullptr;
    Object* object = m_objects.GetValueAt(index);
    if (deferred)
        return object;
    if (m_emptyingEntries)
        m_objects.GetValueAt(index) = nullptr;
    else
        m_objects.RemoveAt(index);
    if (object && (object->GetState() & Object::kStateActive))
    {
        object->ClearStateFlag(Object::kStateActive);
        object->Deactivate();
    }
    return object;
}

// After the children, when recursive. Deferred, a group loses its children
// (kept where they are in the world) and becomes a plain object; immediate
// and not recursive, the children are only detached in place.
void GameRuntimeObjects::EndDestroy(Object* object, uint32_t objectID, bool deferred, bool recursive)
{
    ObjectGroupAttributes* children = object->GetGroupAttributes();
    if (deferred)
    {
        if (children)
        {
            children->RemoveAllChildren(true);
            object->DestroyAttributes(Object::kTypeGroup, false);
        }
        object->SetStateFlag(Object::kStateBeingDestroyed);
        m_pendingDestructions.Add(objectID);
        m_game.ClearObjectReferences(object);
        return;
    }
    if (children && !recursive)
        children->RemoveAllChildren(true);
    m_game.ClearObjectReferences(object);
    if (Scene* scene = object->GetScene())
        scene->RemoveObject(object, false);
    object->Release();
}

// Recursive: each child first, the same way, in order (the count read again
// at each step: deactivation scripts may change the group). Each object is
// held while its children go, as their destruction may drop the last other
// reference. Without room to walk an object's children, they are detached
// in place as if not recursive.
bool GameRuntimeObjects::Destroy(uint32_t objectID, bool deferred, bool recursive)
{
    bool result = false;
    Object* object = BeginDestroy(objectID, deferred, result);
    GroupWalks walks;
    auto hold = [&](Object* begun, uint32_t id) {
        begun->AddRef();
        if (walks.Push(GroupWalk{begun, id, 0}))
            return;
        EndDestroy(begun, id, deferred, false);
        begun->Release();
    };
    if (object)
        hold(object, objectID);
    while (!walks.IsEmpty())
    {
        GroupWalk& walk = walks.Top();
        ObjectGroupAttributes* group = recursive ? walk.object->GetGroupAttributes() : nullptr;
        if (group && walk.next < group->GetChildCount())
        {
            const uint32_t childID = group->GetChildAt(walk.next++)->GetID();
            bool ignored = false;
            if (Object* child = BeginDestroy(childID, deferred, ignored))
                hold(child, childID);
            continue;
        }
        const GroupWalk done = walks.Pop();
        EndDestroy(done.object, done.objectID, deferred, recursive);
        done.object->Release();
    }
    return result;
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

// First entry first. Taking each from the front would move every later
// entry, once per object: the walk goes forward instead, emptying entries
// where they stand, and the table is cleared at the end. Deactivation scripts
// may add or remove entries meanwhile, so the walk is made again while an
// object is left.
void GameRuntimeObjects::DestroyAll()
{
    m_emptyingEntries = true;
    for (bool left = true; left;)
    {
        left = false;
        for (uint32_t i = 0; i < m_objects.GetCount();)
        {
            Object* object = m_objects.GetValueAt(i);
            if (!object)
            {
                ++i;
                continue;
            }
            left = true;
            const uint32_t objectID = m_objects.GetKeyAt(i);
            const bool destroyed = DestroyWithAncestors(objectID);
            if (i >= m_objects.GetCount() || m_objects.GetValueAt(i) != object || m_objects.GetKeyAt(i) != objectID)
                continue;
            // Still here after its ancestor went: detached, it is next.
            if (destroyed)
                continue;
            // Registered under an identifier without the runtime flag: the
            // table's reference goes with the entry.
            m_objects.GetValueAt(i) = nullptr;
            object->Release();
        }
    }
    m_objects.RemoveAll(true);
    m_emptyingEntries = false;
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

// Last entry first: a removal from the front of the tables would move every
// later entry, once per object. Deactivation scripts may add or remove
// entries meanwhile, so the walk is made again while it destroyed something
// and an object of the scene is left.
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
