// Object copying and the searches for what an object references.
#include "Object.h"

#include "ObjectAttributes.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Resource.h"

namespace Orrery {
namespace EngineCore {

namespace {
// The flag bits a copy takes over from its source.
const uint32_t kCopiedFlags = Object::kFlagVisible | Object::kFlagTransient | Object::kFlagCarried |
                              Object::kFlagDistanceActivation | Object::kFlagFrustumActivation |
                              Object::kFlagZoneActivation | Object::kFlagDistanceClipping |
                              Object::kFlagCannotBeOccluded | Object::kFlagCannotBeReflected |
                              Object::kFlagCannotBeRefracted | Object::kFlagReceivesEventsWhenInactive |
                              Object::kFlagForcedInactive;

} // namespace

// Brings this object in line with source in place, in an order that matters: plain values first,
// then placement, flags and controllers, then the attribute kinds, and their contents only once
// the kinds agree. Group attributes copy their children through the factory, so this method runs
// again for each level of the hierarchy. It returns true in every case, so a controller that could
// not be created is not reported.
bool Object::Copy(const Object& source, bool copyModel)
{
    // With source and target the same, the release further down would drop the very list that the
    // loop after it reads.
    if (&source == this)
        return true;
    // Without copyModel this object keeps its own model and its own unresolved model name; the two
    // change together or not at all.
    if (copyModel)
    {
        SetModel(source.m_model);
        m_unresolvedModelName = source.m_unresolvedModelName;
    }
    // Taken whole, including the mark for stale bounding volumes. The box and sphere copied below
    // thus keep the right status: a stale box arrives marked as stale.
    m_state = source.m_state;
    m_activationInDistance = source.m_activationInDistance;
    m_activationOutDistance = source.m_activationOutDistance;
    m_clippingNear = source.m_clippingNear;
    m_clippingFar = source.m_clippingFar;
    // Opacity is derived from the timer and the fade time, so the three travel together. A source
    // with fade time 2 and timer 0.5 stands at opacity 0.25, and the copy carries on from there.
    m_fadeTime = source.m_fadeTime;
    m_fadeTimer = source.m_fadeTimer;
    m_fadeOpacity = source.m_fadeOpacity;
    m_boundingBox = source.m_boundingBox;
    m_boundingSphere = source.m_boundingSphere;
    m_sphereCenterDistance = source.m_sphereCenterDistance;
    // The local placement only: the copy has no parent, children or siblings.
    m_transform.SetParent(nullptr, false);
    m_transform.SetInheritanceFlags(source.m_transform.GetFlags() & Transform::kFlagInheritanceMask);
    // Read and written in parent space, so a source inside a group passes on its offset within
    // that group, not its place in the scene.
    m_transform.SetTranslation(source.m_transform.GetTranslation(), kSpaceParent);
    m_transform.SetRotation(source.m_transform.GetRotation(), kSpaceParent);
    m_transform.SetScale(source.m_transform.GetScale());
    m_transform.SetShear(source.m_transform.GetShear());
    m_transform.Invalidate();
    // Inside the mask the source decides both ways: a visible object that copies an invisible one
    // becomes invisible. Bits outside the mask stay as they were here.
    m_flags = (m_flags & ~kCopiedFlags) | (source.m_flags & kCopiedFlags);
    CopyControllers(source);
    // Kinds that the source lacks go first, then the source's kinds are requested. With 0x6 here
    // and 0x3 in the source, the destroy mask covers 0x4 and the create mask is 0x3.
    // NotifyAttributesCopy must come after both, since it visits only kinds that this object has.
    DestroyAttributes(~source.m_typeMask & kTypeAll, false);
    CreateAttributes(source.m_typeMask, false);
    NotifyAttributesCopy(source);
    // The old holds go before the new ones are taken, so the list ends up with the source's
    // resources and not a mix of both.
    ReleaseReferencedResources();
    for (uint32_t i = 0; i < source.m_referencedResources.GetCount(); ++i)
    {
        if (Resource* resource = source.m_referencedResources[i])
            HoldReferencedResource(resource);
    }
    for (uint32_t i = 0; i < source.m_unresolvedResources.GetCount(); ++i)
        m_unresolvedResources.Add(source.m_unresolvedResources[i]);
    return true;
}

// Bit i of the type mask belongs to slot i of m_attributes, and both are tested before the slot is
// used.
void Object::NotifyAttributesCopy(const Object& source)
{
    for (uint32_t i = 0; i < kAttributeKindCount; ++i)
    {
        if (!(m_typeMask & (1u << i)) || !m_attributes[i])
            continue;
        // The kept section is passed on only when the source has the same kind. Copy below
        // receives the whole source object, so each kind finds its own counterpart there.
        if (const ObjectAttributes* other = source.GetAttributes(1u << i))
            m_attributes[i]->CopyKeptSection(*other);
        m_attributes[i]->Copy(source);
    }
}

// Each controller follows one pattern: absent in the source, it is destroyed here; otherwise the
// present one is reused or a new one created, then filled. A failed creation skips that controller
// alone and the rest still go ahead.
void Object::CopyControllers(const Object& source)
{
    if (!source.m_aiController)
        DestroyAIController();
    else if (m_aiController || CreateAIController())
        m_aiController->Copy(source.m_aiController);
    if (!source.m_animController)
        DestroyAnimController();
    else if (m_animController || CreateAnimController())
        m_animController->Copy(source.m_animController);
    if (!source.m_navController)
        DestroyNAVController();
    else if (m_navController || CreateNAVController())
        m_navController->CopyValues(*source.m_navController);
    if (!source.m_dynController)
        DestroyDYNController();
    else if (m_dynController || CreateDYNController())
        m_dynController->Copy(source.m_dynController);
    if (!source.m_soundController)
        DestroySoundController();
    else if (m_soundController || CreateSoundController())
    {
        // Only settings go over, one setter at a time: sound bank, spatialization and Doppler.
        // Nothing else of the source's sound controller is read.
        const SoundController& other = *source.m_soundController;
        m_soundController->SetSoundBank(other.GetSoundBank());
        m_soundController->EnableSpatialization((other.GetFlags() & SoundController::kFlagSpatialization) != 0);
        m_soundController->SetSpatializationReferenceDistance(other.GetSpatializationReferenceDistance());
        m_soundController->SetSpatializationRolloffFactor(other.GetSpatializationRolloffFactor());
        m_soundController->EnableDopplerEffect((other.GetFlags() & SoundController::kFlagDopplerEffect) != 0);
    }
}

// True when at least one reference was added. The results are joined with |=, which does not
// short-circuit, so every branch is searched even after an earlier one has added something.
bool Object::SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly, bool skipModel) const
{
    bool added = false;
    // A model's default object does not search that model, which keeps the search from going round
    // between the two.
    if (m_model && !IsDefaultObjectOf(m_model) && !skipModel)
        added |= m_model->SearchReferencedResources(type, out, modifiedOnly);
    if (m_aiController)
        added |= m_aiController->CollectResourceReferences(type, out, modifiedOnly);
    if (m_animController)
        added |= m_animController->GetReferencedResources(type, out, modifiedOnly);
    if (m_soundController)
        added |= m_soundController->GetReferencedResources(type, out, modifiedOnly);
    for (uint32_t i = 0; i < kAttributeKindCount; ++i)
    {
        if ((m_typeMask & (1u << i)) && m_attributes[i])
            added |= m_attributes[i]->SearchReferencedResources(type, out, modifiedOnly, skipModel);
    }
    for (uint32_t i = 0; i < m_referencedResources.GetCount(); ++i)
    {
        const Resource* resource = m_referencedResources[i];
        if (!resource || (type != kTypeAll && resource->GetType() != type))
            continue;
        // modifiedOnly holds back just this entry. The resource's own references are searched
        // below either way, since an unmodified resource may refer to a modified one.
        if (!modifiedOnly || resource->IsModified())
        {
            added |= AddUniqueResourceRef(out, static_cast<uint8_t>(resource->GetType()), resource->GetName());
        }
        added |= resource->GetReferencedResources(type, out, modifiedOnly);
    }
    return added;
}

// The list serves as both result and record of visited models. When two children share a model,
// the first adds it and the second finds it present and adds nothing for it.
bool Object::SearchReferencedObjectModels(uint32_t type, Array<ObjectModel*, kMemCategoryObjects>& out) const
{
    bool added = false;
    if (m_model && !IsDefaultObjectOf(m_model))
    {
        bool present = false;
        for (uint32_t i = 0; i < out.GetCount() && !present; ++i)
            present = out[i] == m_model;
        // Only a model new to the list is searched: a model met again is
        // searched already, and a looping model would not end.
        if (!present && out.Add(m_model) >= 0)
        {
            added = true;
            m_model->SearchReferencedObjectModels(type, out);
        }
    }
    for (uint32_t i = 0; i < kAttributeKindCount; ++i)
    {
        if ((m_typeMask & (1u << i)) && m_attributes[i])
            added |= m_attributes[i]->SearchReferencedObjectModels(type, out);
    }
    return added;
}

} // namespace EngineCore
} // namespace Orrery
