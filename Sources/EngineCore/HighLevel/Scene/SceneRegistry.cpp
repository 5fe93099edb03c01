// The scene's object registry: identifiers, registration and removal, tags
// both ways, the per-kind lists and the activation zones.
#include "Scene.h"

#include "SceneSectorManager.h"

#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

namespace Orrery {
namespace EngineCore {

namespace {
// The object bit of each per-kind list: the ten type bits, then the
// controller flags.
const uint32_t kFastAccessTypeBits = 10;
const uint32_t kFastAccessControllerFlags[] = {Object::kFlagHasAIController, Object::kFlagHasAnimController,
                                               Object::kFlagHasDYNController, Object::kFlagHasNAVController,
                                               Object::kFlagHasSoundController};

bool HasFastAccessBit(const Object* object, uint32_t list)
{
    if (list < kFastAccessTypeBits)
        return (object->GetTypeMask() & (1u << list)) != 0;
    return (object->GetFlags() & kFastAccessControllerFlags[list - kFastAccessTypeBits]) != 0;
}

bool IsRuntimeID(uint32_t id) { return static_cast<int32_t>(id) < 0; }

// The fade step that lands a distance fade at its end value at once.
const float kFadeLandingStep = 1000.0f;

void RemoveFiled(Scene::ObjectTable& table, const Object* object)
{
    uint32_t index;
    // Most kind lists are empty: an object's removal walks all of them.
    if (table.GetCount() == 0)
        return;
    if (table.SearchIndex(object->GetID(), index) && table.GetValueAt(index) == object)
        table.RemoveAt(index);
}
} // namespace

// What one registration filed, so that a failure can undo it all. The first
// entry sits inline: a lone object, the common case, costs no block.
struct Scene::RegistrationJournal
{
    struct Entry
    {
        Object* object;
        uint32_t previousID;
        Scene* previousScene;
    };
    // Room for one more entry; false when it cannot be had.
    bool MakeRoom()
    {
        return !hasFirst || more.GetCount() < more.GetCapacity() || more.Grow(0);
    }
    // Only after MakeRoom succeeded.
    void Add(const Entry& entry)
    {
        if (hasFirst)
            more.Add(entry);
        else
        {
            first = entry;
            hasFirst = true;
        }
    }
    uint32_t GetCount() const { return hasFirst ? 1 + more.GetCount() : 0; }
    const Entry& GetAt(uint32_t index) const { return index == 0 ? first : more[index - 1]; }

    Entry first{};
    bool hasFirst = false;
    Array<Entry, kMemCategoryObjects> more;
};

bool Scene::AddObject(Object* object)
{
    return object && RegisterObject(object, !IsRuntimeID(object->GetID()));
}

bool Scene::RegisterObject(Object* object, bool newID)
{
    // Filed twice, it would sit under two identifiers and be saved twice.
    if (!object || (object->GetScene() == this && FindObject(object->GetID()) == object))
        return false;
    RegistrationJournal journal;
    if (RegisterObject(object, newID, journal))
        return true;
    UndoRegistrations(journal);
    return false;
}

bool Scene::RegisterObject(Object* object, bool newID, RegistrationJournal& journal)
{
    const uint32_t id = newID ? TakeNewObjectID() : object->GetID();
    if (id == 0)
    {
        Log::Warning(kLogCategoryNone, "Skipping object with invalid ID");
        return false;
    }
    // Room in the journal first, so that whatever is filed can be undone.
    if (!journal.MakeRoom())
        return false;
    // Many objects added in a row must not copy the table once per step.
    m_objects.DoubleWhenFull();
    if (!m_objects.Add(id, object))
        return false;
    journal.Add(RegistrationJournal::Entry{object, object->GetID(), object->GetScene()});
    object->SetID(id);
    object->SetScene(this);
    object->GetTransform().Invalidate();
    // An object missing from its lists would be neither drawn nor updated.
    if (!UpdateObjectFastAccess(object))
        return false;

    if (ObjectGroupAttributes* group = object->GetGroupAttributes())
    {
        for (uint32_t i = 0; i < group->GetChildCount(); ++i)
        {
            Object* child = group->GetChildAt(i);
            // A child already filed here is where the group wants it.
            if (child->GetScene() == this && FindObject(child->GetID()) == child)
                continue;
            if (!RegisterObject(child, newID, journal))
            {
                Log::Warning(kLogCategoryNone, "Could not add group object sub objects");
                return false;
            }
        }
    }
    // A runtime object shows its first pose at once.
    if (IsRuntimeID(id) && object->GetAnimController())
        object->GetAnimController()->Update(0.0f, nullptr, true);
    object->Update(true);
    if ((object->GetFlags() & Object::kFlagDistanceClipping) && m_activeCamera)
    {
        Vector3 eye;
        m_activeCamera->GetTransform().GetGlobalTranslation(eye);
        object->UpdateDistanceFade((object->GetBoundingSphere().center - eye).Length(), kFadeLandingStep);
    }
    return true;
}

uint32_t Scene::TakeNewObjectID()
{
    if (m_nextObjectID != 0 && !IsRuntimeID(m_nextObjectID))
        return m_nextObjectID++;
    // A file may store the last identifier of the range: the gaps below it serve.
    uint32_t id = 1;
    for (uint32_t i = 0; i < m_objects.GetCount() && m_objects.GetKeyAt(i) <= id; ++i)
    {
        if (m_objects.GetKeyAt(i) == id)
            ++id;
    }
    return id;
}

// Last filed first; each object gets its identifier and scene back, which
// drops the reference the scene took (the caller and parent links still
// hold theirs).
void Scene::UndoRegistrations(RegistrationJournal& journal)
{
    for (uint32_t i = journal.GetCount(); i-- > 0;)
    {
        const RegistrationJournal::Entry& entry = journal.GetAt(i);
        UnfileObject(entry.object);
        entry.object->SetID(entry.previousID);
        entry.object->SetScene(entry.previousScene);
    }
}

void Scene::UnfileObject(Object* object)
{
    RemoveFiled(m_objects, object);
    RemoveObjectFastAccess(object);
    if (object == m_activeCamera)
        SetActiveCamera(nullptr);
}

bool Scene::RemoveObject(Object* object, bool recursive)
{
    if (!object)
        return false;
    if (FindObject(object->GetID()) != object)
    {
        Log::WarningF(kLogCategoryNone, "Trying to remove an object which is not in the scene (ID:%x)",
                      object->GetID());
        return false;
    }
    if (const String* tag = GetObjectTag(object))
        RemoveObjectTag(String(*tag));
    UnfileObject(object);
    if (ObjectGroupAttributes* group = object->GetGroupAttributes())
    {
        if (recursive)
        {
            for (uint32_t i = 0; i < group->GetChildCount(); ++i)
                RemoveObject(group->GetChildAt(i), true);
        }
        else
            group->RemoveAllChildren(true);
    }
    // Drops the scene's reference, which may destroy the object.
    object->SetScene(nullptr);
    return true;
}

// The particle updater's jobs may still point at the objects' particles.
void Scene::DestroyAllObjects()
{
    if (GFXParticleSystemUpdater* updater = Kernel::GetInstance()->GetParticleSystemUpdater())
        updater->WaitForCompletion();
    SetActiveCamera(nullptr);
    ClearObjectFastAccess();
    // Out of the table before any leaves, so that a departure that reaches
    // back into the scene finds none of them.
    Array<Object*, kMemCategoryObjects> leaving;
    leaving.Grow(m_objects.GetCount());
    while (m_objects.GetCount() != 0)
    {
        uint32_t last = m_objects.GetCount() - 1;
        Object* object = m_objects.GetValueAt(last);
        m_objects.RemoveAt(last);
        // Without room it leaves now, out of order but still released.
        if (leaving.Add(object) < 0)
            object->SetScene(nullptr);
    }
    for (uint32_t i = leaving.GetCount(); i-- > 0;)
        leaving[i]->SetScene(nullptr);
    m_objects.RemoveAll();
    RemoveAllObjectTags();
    m_nextObjectID = 1;
}

void Scene::RecomputeNextObjectID()
{
    uint32_t largest = 0;
    for (uint32_t i = m_objects.GetCount(); i-- > 0;)
    {
        const uint32_t id = m_objects.GetKeyAt(i);
        if (!IsRuntimeID(id))
        {
            largest = id;
            break;
        }
    }
    m_nextObjectID = largest + 1;
}

Object* Scene::FindObject(uint32_t objectID) const
{
    uint32_t index;
    return m_objects.SearchIndex(objectID, index) ? m_objects.GetValueAt(index) : nullptr;
}

bool Scene::IsObjectOfKind(const Object* object, uint32_t kind)
{
    if (kind == 0)
        return object->GetTypeMask() == 0;
    return kind == Object::kTypeAll || (object->GetTypeMask() & kind) != 0;
}

bool Scene::HasObjectOfKind(uint32_t kind) const
{
    bool found = false;
    ForEachObjectOfKind(kind, [&](Object*) { found = true; });
    return found;
}

uint32_t Scene::GetUnsavedObjectCount(uint32_t kind) const
{
    uint32_t count = 0;
    ForEachObjectOfKind(kind, [&](Object* object) {
        if ((object->GetFlags() & Object::kFlagTransient) || IsRuntimeID(object->GetID()))
            ++count;
    });
    return count;
}

uint32_t Scene::GetSavedObjectCount(uint32_t kind) const
{
    uint32_t count = 0;
    ForEachObjectOfKind(kind, [&](Object* object) {
        if (!(object->GetFlags() & (Object::kFlagTransient | Object::kFlagHasParent)) && !IsRuntimeID(object->GetID()))
            ++count;
    });
    return count;
}

bool Scene::UpdateObjectFastAccess(Object* object)
{
    if (!object || FindObject(object->GetID()) != object)
        return true;
    bool filed = true;
    for (uint32_t list = 0; list < kFastAccessListCount; ++list)
    {
        ObjectTable& table = m_fastAccess[list];
        if (!HasFastAccessBit(object, list))
        {
            RemoveFiled(table, object);
            continue;
        }
        // An object already filed stays once.
        uint32_t index;
        if (table.SearchIndex(object->GetID(), index))
            continue;
        table.DoubleWhenFull();
        filed = table.Add(object->GetID(), object) && filed;
    }
    if (!filed)
        Log::ErrorF(kLogCategoryNone, "Could not file object %#.8x in its scene's lists (out of memory)",
                    object->GetID());
    return filed;
}

void Scene::RemoveObjectFastAccess(const Object* object)
{
    for (ObjectTable& table : m_fastAccess)
        RemoveFiled(table, object);
}

void Scene::ClearObjectFastAccess()
{
    for (ObjectTable& table : m_fastAccess)
        table.RemoveAll();
}

void Scene::UpdateRootObjects()
{
    for (uint32_t i = 0; i < m_objects.GetCount(); ++i)
    {
        Object* object = m_objects.GetValueAt(i);
        if (!(object->GetFlags() & Object::kFlagHasParent))
            object->Update(false);
    }
}

void Scene::UpdateObjectSectors()
{
    for (uint32_t i = 0; m_sectorManager && i < m_objects.GetCount(); ++i)
        m_sectorManager->ComputeObjectSector(m_objects.GetValueAt(i), nullptr);
}

bool Scene::SetObjectTag(const String& tag, uint32_t objectID)
{
    uint32_t index;
    if (m_tags.SearchIndex(tag, index))
    {
        Object* tagged = m_tags.GetValueAt(index);
        if (tagged && tagged->GetID() == objectID && FindObject(objectID) == tagged)
            return true;
        Log::WarningF(kLogCategoryDebug, "Tag '%s' already in use", tag.GetBuffer());
        return false;
    }
    Object* object = FindObject(objectID);
    if (!object)
        return false;
    if (!m_tags.Add(tag, object))
        return false;
    if (m_objectTags.SearchIndex(objectID, index))
    {
        // The reference of the first tag carries over.
        m_tags.Remove(String(m_objectTags.GetValueAt(index)));
        m_objectTags.GetValueAt(index) = tag;
        return true;
    }
    if (!m_objectTags.Add(objectID, tag))
    {
        m_tags.Remove(tag);
        return false;
    }
    object->AddRef();
    return true;
}

void Scene::RemoveObjectTag(const String& tag)
{
    uint32_t index;
    if (!m_tags.SearchIndex(tag, index))
        return;
    Object* object = m_tags.GetValueAt(index);
    m_tags.RemoveAt(index);
    if (!object)
        return;
    if (m_objectTags.SearchIndex(object->GetID(), index))
        m_objectTags.RemoveAt(index);
    object->Release();
}

// Both tables emptied first: a release that reaches back finds no tag.
void Scene::RemoveAllObjectTags()
{
    Array<Object*, kMemCategoryObjects> tagged;
    tagged.Grow(m_tags.GetCount());
    while (m_tags.GetCount() != 0)
    {
        const uint32_t last = m_tags.GetCount() - 1;
        Object* object = m_tags.GetValueAt(last);
        m_tags.RemoveAt(last);
        if (object && tagged.Add(object) < 0)
            object->Release();
    }
    m_objectTags.RemoveAll();
    for (uint32_t i = 0; i < tagged.GetCount(); ++i)
        tagged[i]->Release();
}

Object* Scene::GetTaggedObject(const String& tag) const
{
    uint32_t index;
    return m_tags.SearchIndex(tag, index) ? m_tags.GetValueAt(index) : nullptr;
}

const String* Scene::GetObjectTag(const Object* object) const
{
    uint32_t index;
    if (!object || !m_objectTags.SearchIndex(object->GetID(), index))
        return nullptr;
    // The identifier may name another object than the one asked about.
    const String& tag = m_objectTags.GetValueAt(index);
    return GetTaggedObject(tag) == object ? &tag : nullptr;
}

bool Scene::CreateActivationZone(const String& name, const Vector3& min, const Vector3& max)
{
    return m_activationZones.Add(name, ActivationZone{kActivationZoneEnabled, min, max});
}

void Scene::SetActivationZoneExtents(const String& name, const Vector3& min, const Vector3& max)
{
    uint32_t index;
    if (!m_activationZones.SearchIndex(name, index))
        return;
    m_activationZones.GetValueAt(index).min = min;
    m_activationZones.GetValueAt(index).max = max;
}

void Scene::EnableActivationZone(const String& name, bool enable)
{
    uint32_t index;
    if (!m_activationZones.SearchIndex(name, index))
        return;
    uint8_t& flags = m_activationZones.GetValueAt(index).flags;
    flags = enable ? static_cast<uint8_t>(flags | kActivationZoneEnabled)
                   : static_cast<uint8_t>(flags & ~kActivationZoneEnabled);
}

bool Scene::IsActivationZoneEnabled(const String& name) const
{
    uint32_t index;
    return m_activationZones.SearchIndex(name, index) &&
           (m_activationZones.GetValueAt(index).flags & kActivationZoneEnabled) != 0;
}

void Scene::DestroyActivationZone(const String& name) { m_activationZones.Remove(name); }

bool Scene::IsInActivationZone(const Object* object) const
{
    const Box& box = object->GetBoundingBox();
    for (uint32_t i = 0; i < m_activationZones.GetCount(); ++i)
    {
        const ActivationZone& zone = m_activationZones.GetValueAt(i);
        if ((zone.flags & kActivationZoneEnabled) && box.max.x >= zone.min.x && box.min.x <= zone.max.x &&
            box.max.y >= zone.min.y && box.min.y <= zone.max.y && box.max.z >= zone.min.z &&
            box.min.z <= zone.max.z)
            return true;
    }
    return false;
}

} // namespace EngineCore
} // namespace Orrery
