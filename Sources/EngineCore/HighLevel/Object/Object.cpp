/*
 * Ties an object to its model, parent, scene, attributes and controllers, and keeps those links
 * consistent as they change. Each setter returns early when nothing changes, swaps the pointer,
 * then tells attributes and controllers in a fixed order. Being in a scene and having a parent
 * each count as one reference on the object itself, so the setters release it as their last act.
 * Attributes sit in an array indexed by bit number, with m_typeMask telling which exist;
 * controllers have a slot and a flag each. Creating or destroying either refiles the object in its
 * scene, and a table of serial numbers finds live objects.
 */
#include "Object.h"

#include "ObjectAttributes.h"
#include "ObjectFactory.h"
#include "ObjectGroupAttributes.h"
#include "ObjectAttributes/ObjectShapeAttributes.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

namespace Orrery {
namespace EngineCore {

namespace {
// Live objects by serial number. Serials only grow, so registration appends.
// A gone object leaves a null entry instead of closing the gap (pooled
// objects die oldest first, and closing would move the whole table each
// time); the nulls are swept out once they outnumber the live entries. The
// storage goes with the last object, so no block outlives the objects.
class SerialTable : public IntegerHashTable<Object*, kMemCategoryObjects>
{
public:
    // Returns the object's new serial, or 0 when the table could not grow. Numbers go on counting
    // even after the table was emptied, so until the counter wraps an old serial does not lead to
    // a newer object.
    uint32_t Register(Object* object)
    {
        uint32_t serial = m_next++;
        uint32_t index;
        // After a wrap a serial may still be held: skip it, and 0; the entry
        // of a gone object is taken over.
        while (serial == 0 || (SearchIndex(serial, index) && m_values[index]))
            serial = m_next++;
        // Only a gone object's entry can be found here, since the loop skipped the live ones. It
        // was counted in m_gone, so the count goes down with the reuse.
        if (SearchIndex(serial, index))
        {
            m_values[index] = object;
            --m_gone;
            return serial;
        }
        DoubleWhenFull();
        // Without room the object has no serial: messages naming it name nothing.
        return Add(serial, object) ? serial : 0;
    }

    void Unregister(uint32_t serial)
    {
        uint32_t index;
        // An entry that is already null must not be counted twice: m_gone has to equal the number
        // of null entries, or the tests below would empty or sweep the table at the wrong time.
        if (serial == 0 || !SearchIndex(serial, index) || !m_values[index])
            return;
        m_values[index] = nullptr;
        // All entries gone empties the table. Otherwise both sweep conditions must hold: with 100
        // entries the 65th loss triggers it, with 200 the 101st, as 100 * 2 is not yet above 200.
        if (++m_gone == GetCount())
        {
            RemoveAll(true);
            m_gone = 0;
        }
        else if (m_gone > kSweepThreshold && m_gone * 2 > GetCount())
            Sweep();
    }

    Object* Find(uint32_t serial) const
    {
        uint32_t index;
        return serial != 0 && SearchIndex(serial, index) ? m_values[index] : nullptr;
    }

private:
    // Below this many gone entries sweeping costs more than it saves.
    enum : uint32_t { kSweepThreshold = 64 };

    // Closes up the live entries in one pass, keeping their order.
    void Sweep()
    {
        const uint32_t count = GetCount();
        uint32_t kept = 0;
        // Safe to do in place because kept never runs ahead of i. Keys and values move together,
        // and the unchanged order keeps the keys ascending for the search.
        for (uint32_t i = 0; i < count; ++i)
        {
            if (!m_values[i])
                continue;
            m_keys[kept] = m_keys[i];
            m_values[kept] = m_values[i];
            ++kept;
        }
        m_keys.RemoveAt(kept, count - kept);
        m_values.RemoveAt(kept, count - kept);
        m_gone = 0;
    }

    uint32_t m_next = 1;
    uint32_t m_gone = 0;
};

SerialTable& Serials()
{
    // Made on first use and never deleted, so objects destroyed late, even during static
    // destruction, still find the table.
    static SerialTable* table = new SerialTable();
    return *table;
}

// The scene's per-kind lists follow every change of attributes or controllers.
void RefileInScene(Object* object)
{
    if (Scene* scene = object->GetScene())
        scene->UpdateObjectFastAccess(object);
}

// Makes a controller owned by the object in its own memory category; the
// flag follows the outcome.
template <typename T>
bool CreateController(Object* owner, T*& slot, uint32_t& flags, uint32_t flag, uint8_t category)
{
    // An existing controller is kept and only gets its owner and flag set again, so a second call
    // loses no state and still returns true.
    if (!slot)
        slot = Memory::New<T>(category);
    if (!slot)
    {
        flags &= ~flag;
        return false;
    }
    slot->SetOwnerObject(owner);
    flags |= flag;
    RefileInScene(owner);
    return true;
}

template <typename T>
void DestroyController(Object* owner, T*& slot, uint32_t& flags, uint32_t flag)
{
    // Slot and flag are cleared before the refile, so the scene lists the object by what it still
    // has.
    Memory::DeleteAndClear(slot);
    flags &= ~flag;
    RefileInScene(owner);
}

// The skinning data of a parent whose shape draws a skinned mesh; null otherwise.
GFXSkinningData* FindParentSkinning(const Object* parent)
{
    const ObjectAttributes* attributes = parent ? parent->GetAttributes(Object::kTypeShape) : nullptr;
    // The cast relies on GetAttributes returning the kind that was asked for.
    const GFXMeshInstance* instance =
        attributes ? static_cast<const ObjectShapeAttributes*>(attributes)->GetMeshInstance() : nullptr;
    return instance ? instance->GetSkinningData() : nullptr;
}
} // namespace

// The table only stores the pointer, so registering before the constructor's body has run is fine.
// The serial is 0 when the table had no room.
Object::Object() : m_serialNumber(Serials().Register(this))
{
    m_transform.SetInheritanceFlags(Transform::kFlagInheritanceMask);
    m_transform.Invalidate();
}

namespace {
Object::DestroyObserver s_destroyObserver = nullptr;
} // namespace

// There is one observer for all objects: a new one replaces the last, and null turns it off.
void Object::SetDestroyObserver(DestroyObserver observer) { s_destroyObserver = observer; }

Object::~Object()
{
    // The observer comes first, while the object still has its model, attributes and controllers.
    if (s_destroyObserver)
        s_destroyObserver(this);
    // Goes before the attributes are destroyed, because they are notified of the model change. The
    // serial is given up last, so the object can be found by number during the whole teardown.
    SetModel(nullptr);
    DestroyAttributes(kTypeAll, false);
    ReleaseReferencedResources();
    DestroyControllers();
    m_referencedResources.RemoveAll(true);
    Serials().Unregister(m_serialNumber);
}

Object* Object::FindBySerialNumber(uint32_t serialNumber) { return Serials().Find(serialNumber); }

// The object may be gone when this returns. The direct delete serves objects that outlive the
// factory.
void Object::Destroy()
{
    if (ObjectFactory* factory = Kernel::GetInstance()->GetObjectFactory())
        factory->DestroyObject(this);
    else
        Memory::Delete(this);
}

bool Object::IsDefaultObjectOf(const ObjectModel* model) const { return model && model->GetDefaultObject() == this; }

bool Object::SetModel(ObjectModel* model)
{
    // Cleared even when the model stays the same: any explicit choice of model replaces a name
    // still waiting to be resolved.
    m_unresolvedModelName.Empty();
    if (model == m_model)
        return true;
    ObjectModel* old = m_model;
    m_model = model;
    // A model's default object takes no reference on it, since that would let the model keep
    // itself alive. The same test guards the release, so the two stay balanced.
    if (model && !IsDefaultObjectOf(model))
        model->AddRef();
    // Released after m_model was switched and the new model referenced: if this destroys the old
    // model, the object no longer points to it.
    if (old && !IsDefaultObjectOf(old))
        old->Release();
    m_transform.Invalidate();
    NotifyAttributes(&ObjectAttributes::OnObjectModelChanged, "OnObjectModelChanged");
    return true;
}

void Object::SetParent(Object* parent, bool keepGlobalTransform)
{
    Object* current = GetParent();
    if (parent == current)
        return;
    // Must happen before m_parent changes, as the joint is detached through the skinning data of
    // the current parent.
    if (m_flags & kFlagBoundToSkeletonJoint)
        BindTransformToParentSkeletonJoint(kNoSkeletonJoint);
    m_parent = parent;
    if (parent)
    {
        // Moving straight to another parent keeps the one parent reference.
        if (!current)
            AddRef();
        m_flags |= kFlagHasParent;
        m_transform.SetParent(&parent->m_transform, keepGlobalTransform);
        OnParentChanged();
        return;
    }
    m_flags &= ~static_cast<uint32_t>(kFlagHasParent);
    m_transform.SetParent(nullptr, keepGlobalTransform);
    OnParentChanged();
    // The reference counts having a parent, not which one: none to P adds it, P to Q keeps it, Q
    // to none drops it. The drop may destroy this object, so no member may be touched after it.
    Release();
}

void Object::OnParentChanged()
{
    // The transform is brought up to date before the volumes are computed, and the attributes hear
    // of the change last, with both in place.
    m_transform.Invalidate();
    m_transform.Update();
    ComputeBoundingVolumes();
    NotifyAttributes(&ObjectAttributes::OnObjectParentChanged, "OnObjectParentChanged");
}

void Object::SetScene(Scene* scene)
{
    Scene* current = m_scene;
    if (scene == current)
        return;
    // These two steps need the old scene: attributes can still reach it, and the navigation
    // controller clears its in-use flags in that scene's mesh. After the assignment below it would
    // look in the new one.
    NotifyAttributes(&ObjectAttributes::OnObjectSceneWillChange, "OnObjectSceneWillChange");
    ObjectCallTrace::Call(this, m_navController, "NAVController::Reset", [&](auto& c) { c.Reset(); });
    m_scene = scene;
    if (scene)
    {
        // Moving straight to another scene keeps the one scene reference.
        if (!current)
            AddRef();
        OnSceneChanged();
        return;
    }
    OnSceneChanged();
    // As in SetParent, this may be the last reference, so it stands at the very end.
    Release();
}

// Runs with the new scene already set, which may be null. The navigation controller is absent
// because SetScene reset it beforehand.
void Object::OnSceneChanged()
{
    NotifyAttributes(&ObjectAttributes::OnObjectSceneChanged, "OnObjectSceneChanged");
    ObjectCallTrace::Call(this, m_aiController, "AIController::Reset", [&](auto& c) { c.Reset(); });
    ObjectCallTrace::Call(this, m_animController, "AnimController::Reinit", [&](auto& c) { c.Reinit(); });
    ObjectCallTrace::Call(this, m_dynController, "DYNController::Reinit", [&](auto& c) { c.Reinit(); });
    ObjectCallTrace::Call(this, m_soundController, "SoundController::Reinit", [&](auto& c) { c.Reinit(); });
}

void Object::SetForcedInactive(bool inactive, bool recursive)
{
    if (inactive)
        m_flags |= kFlagForcedInactive;
    else
        m_flags &= ~static_cast<uint32_t>(kFlagForcedInactive);
    // The group stays null without recursive or without group attributes, and then the loop does
    // not run. Children are always called recursively, so the whole subtree gets the same state.
    ObjectGroupAttributes* group = recursive ? GetGroupAttributes() : nullptr;
    for (uint32_t i = 0; group && i < group->GetChildCount(); ++i)
        group->GetChildAt(i)->SetForcedInactive(inactive, true);
}

void Object::BindTransformToParentSkeletonJoint(uint32_t jointId)
{
    if (jointId == m_skeletonJointId)
        return;
    // Without a skinned parent only the id and flag are recorded. Otherwise a change from joint 5
    // to 7 detaches from 5 and then attaches to 7, and kNoSkeletonJoint only detaches.
    if (GFXSkinningData* skinning = FindParentSkinning(GetParent()))
    {
        if (m_skeletonJointId != kNoSkeletonJoint)
            skinning->DetachTransform(m_skeletonJointId, &m_transform);
        if (jointId != kNoSkeletonJoint)
            skinning->AttachTransform(jointId, &m_transform);
    }
    m_skeletonJointId = jointId;
    if (jointId != kNoSkeletonJoint)
        m_flags |= kFlagBoundToSkeletonJoint;
    else
        m_flags &= ~static_cast<uint32_t>(kFlagBoundToSkeletonJoint);
}

bool Object::IsAncestorOf(const Object* other) const
{
    // The climb starts at the parent, so an object is not its own ancestor; a null argument gives
    // false.
    for (const Object* ancestor = other ? other->GetParent() : nullptr; ancestor; ancestor = ancestor->GetParent())
    {
        if (ancestor == this)
            return true;
    }
    return false;
}

bool Object::CreateAttributes(uint32_t typeMask, bool recompute)
{
    for (uint32_t i = 0; i < kAttributeKindCount; ++i)
    {
        const uint32_t bit = 1u << i;
        // Kinds that exist already are left untouched: a typeMask of binary 101 on an object whose
        // mask is 001 creates only index 2.
        if (!(typeMask & bit) || (m_typeMask & bit))
            continue;
        ObjectAttributes* attributes = ObjectAttributes::Create(bit);
        // A kind that cannot be created is passed over and the result is still true; only its
        // missing bit in m_typeMask shows it.
        if (!attributes)
            continue;
        // Pointer and bit are set before the attributes are called, so they can already be found
        // through the object.
        m_attributes[i] = attributes;
        m_typeMask |= bit;
        attributes->SetOwner(this);
        attributes->OnObjectChanged();
    }
    if (recompute)
        ComputeBoundingVolumes();
    RefileInScene(this);
    return true;
}

// Kinds the object does not have are ignored, so kTypeAll is a valid mask for any object. The
// destructor passes false for recompute, as the volumes are no longer needed.
void Object::DestroyAttributes(uint32_t typeMask, bool recompute)
{
    for (uint32_t i = 0; i < kAttributeKindCount; ++i)
    {
        const uint32_t bit = 1u << i;
        if (!(typeMask & bit) || !(m_typeMask & bit))
            continue;
        // Pointer and bit stay set while it is destroyed: a group's children
        // reach their parent while they leave.
        ObjectAttributes::Destroy(m_attributes[i], bit);
        m_attributes[i] = nullptr;
        m_typeMask &= ~bit;
    }
    if (recompute)
        ComputeBoundingVolumes();
    RefileInScene(this);
}

void Object::NotifyAttributes(Notification notification, const char* name)
{
    for (uint32_t i = 0; i < kAttributeKindCount; ++i)
    {
        // Mask and pointer are read anew for each kind, so attributes that an earlier handler
        // destroyed are skipped.
        if ((m_typeMask & (1u << i)) && m_attributes[i])
        {
            ObjectCallTrace::Report(this, name, 1u << i);
            (m_attributes[i]->*notification)();
        }
    }
}

// This and the four makers below differ only in slot, flag and memory category.
bool Object::CreateAIController()
{
    return CreateController(this, m_aiController, m_flags, kFlagHasAIController, kMemCategoryAI);
}

bool Object::CreateAnimController()
{
    return CreateController(this, m_animController, m_flags, kFlagHasAnimController, kMemCategoryAnimations);
}

bool Object::CreateNAVController()
{
    return CreateController(this, m_navController, m_flags, kFlagHasNAVController, kMemCategoryNavigation);
}

bool Object::CreateDYNController()
{
    return CreateController(this, m_dynController, m_flags, kFlagHasDYNController, kMemCategoryDynamics);
}

bool Object::CreateSoundController()
{
    return CreateController(this, m_soundController, m_flags, kFlagHasSoundController, kMemCategorySounds);
}

void Object::DestroyAIController() { DestroyController(this, m_aiController, m_flags, kFlagHasAIController); }

void Object::DestroyAnimController() { DestroyController(this, m_animController, m_flags, kFlagHasAnimController); }

void Object::DestroyNAVController() { DestroyController(this, m_navController, m_flags, kFlagHasNAVController); }

void Object::DestroyDYNController() { DestroyController(this, m_dynController, m_flags, kFlagHasDYNController); }

void Object::DestroySoundController() { DestroyController(this, m_soundController, m_flags, kFlagHasSoundController); }

void Object::DestroyControllers()
{
    DestroyAIController();
    DestroyAnimController();
    DestroyNAVController();
    DestroyDYNController();
    DestroySoundController();
}

void Object::ReleaseReferencedResources()
{
    // Counts down without underflow: a count of 3 visits 2, 1, 0, and an empty list visits
    // nothing.
    for (uint32_t i = m_referencedResources.GetCount(); i-- > 0;)
    {
        if (m_referencedResources[i])
            m_referencedResources[i]->Release();
    }
    // The entries must go along with their references, or a second call would release them again.
    // Unresolved entries are dropped too.
    m_referencedResources.RemoveAll(false);
    m_unresolvedResources.RemoveAll();
}

// Keeps one entry and one reference per resource, however often it is named. The resource must not
// be null.
void Object::HoldReferencedResource(Resource* resource)
{
    for (uint32_t i = 0; i < m_referencedResources.GetCount(); ++i)
    {
        if (m_referencedResources[i] == resource)
            return;
    }
    // A negative result means the list could not take the entry. No reference is added then,
    // because the release loop would never give it back.
    if (m_referencedResources.Add(resource) >= 0)
        resource->AddRef();
}

void Object::Activate()
{
    ObjectCallTrace::Call(this, m_aiController, "AIController::OnActivate", [&](auto& c) { c.OnActivate(); });
    ObjectCallTrace::Call(this, m_soundController, "SoundController::OnObjectActivate", [&](auto& c) { c.OnObjectActivate(); });
    // Of the attributes only the collider is told of activation, after the controllers; Deactivate
    // keeps the same order.
    if (ObjectAttributes* collider = GetAttributes(kTypeCollider))
    {
        ObjectCallTrace::Report(this, "OnObjectActivate", kTypeCollider);
        collider->OnObjectActivate();
    }
}

void Object::Deactivate()
{
    ObjectCallTrace::Call(this, m_aiController, "AIController::OnDeactivate", [&](auto& c) { c.OnDeactivate(); });
    ObjectCallTrace::Call(this, m_soundController, "SoundController::OnObjectDeactivate", [&](auto& c) { c.OnObjectDeactivate(); });
    if (ObjectAttributes* collider = GetAttributes(kTypeCollider))
    {
        ObjectCallTrace::Report(this, "OnObjectDeactivate", kTypeCollider);
        collider->OnObjectDeactivate();
    }
}

// Controllers are reset before the attributes are notified, with the AI controller last among
// them. OnSceneChanged goes the other way: attributes first, then the AI controller ahead of the
// others.
void Object::Reinit()
{
    ObjectCallTrace::Call(this, m_navController, "NAVController::Reset", [&](auto& c) { c.Reset(); });
    ObjectCallTrace::Call(this, m_dynController, "DYNController::Reinit", [&](auto& c) { c.Reinit(); });
    ObjectCallTrace::Call(this, m_soundController, "SoundController::Reinit", [&](auto& c) { c.Reinit(); });
    ObjectCallTrace::Call(this, m_animController, "AnimController::Reinit", [&](auto& c) { c.Reinit(); });
    ObjectCallTrace::Call(this, m_aiController, "AIController::Reset", [&](auto& c) { c.Reset(); });
    NotifyAttributes(&ObjectAttributes::OnObjectReinit, "OnObjectReinit");
}

} // namespace EngineCore
} // namespace Orrery
