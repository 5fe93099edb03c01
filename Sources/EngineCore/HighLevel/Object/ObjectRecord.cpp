// The object record: how an object is stored in scene files, group sections
// and model files.
#include "Object.h"

#include "ObjectAttributes.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace EngineCore {

namespace {
// Record versions where the object's own fields changed.
const uint8_t kLastVersionWithTypeCodes = 7;
// Records below this version store no transform flags; LoadTransform then starts from the flags
// the object's transform already holds.
const uint8_t kFirstVersionWithTransformFlags = 10;
const uint8_t kLastVersionWithObsoleteString = 16;
const uint8_t kLastVersionWithoutTranslationFlags = 19;
const uint8_t kFirstVersionWithActivationDistance = 21;
const uint8_t kFirstVersionWithNearDistance = 22;
const uint8_t kFirstVersionWithFarDistance = 26;
const uint8_t kFirstVersionWithShear = 35;
// Save writes, without version tests, the layout that Load reads from this version on. A field
// added to one must be added to the other at the same place, behind a new version constant, or
// older records lose their alignment.
const uint8_t kFirstVersionWithResources = 44;
// Far distance of records that store none, or one below the near distance.
const float kFarDistanceMargin = 5.0f;
// Smallest stored referenced resource: a type byte and an empty name.
const uint32_t kSmallestStoredResource = 5;
// GetStoredResourceName takes this marker off the front of a name; anywhere else in a name it
// stays.
const char kImportPrefix[] = "@@ImPOrT@@";
// sizeof also counts the terminating zero: 11 bytes less one gives the 10 characters to skip.
const uint32_t kImportPrefixLength = sizeof(kImportPrefix) - 1;

// Load clears these bits from the stored flags but hands the unmasked copy to LoadControllers,
// because the bits tell which controller sections follow in the record.
const uint32_t kControllerFlags = Object::kFlagHasAIController | Object::kFlagHasAnimController |
                                  Object::kFlagHasNAVController | Object::kFlagHasDYNController |
                                  Object::kFlagHasSoundController;

// Type codes of records up to version 7, by code.
uint32_t TypeMaskOfCode(uint32_t code)
{
    // The position in the table is the code itself, so the order of the entries is part of the old
    // file format. Codes 0 and 4 have no mask.
    static const uint32_t kMasks[] = {0,
                                      Object::kTypeCamera,
                                      Object::kTypeShape,
                                      Object::kTypeGroup,
                                      0,
                                      Object::kTypeLight,
                                      Object::kTypeSfx,
                                      Object::kTypeSensor};
    // Code 3 gives kTypeGroup and code 4 gives 0, while 9 lies past the eight entries and comes
    // back unchanged, as does 0.
    return code >= 1 && code < sizeof(kMasks) / sizeof(kMasks[0]) ? kMasks[code] : code;
}

// A reader that did not take its section (it refused it before reading)
// leaves the cursor on the size field: skip the section so that the next
// ones stay aligned.
void SkipIfUnread(File& file, uint32_t cursorBefore)
{
    // The cursor must have been taken right before the reader was called; any movement since then
    // counts as the section having been read.
    if (file.GetCursor() != cursorBefore)
        return;
    // An empty begin and end pair is enough to pass over the section, whatever it holds.
    file.BeginReadSection();
    file.EndReadSection();
}

// A writer that refused to write leaves nothing: an empty section keeps the
// record readable.
bool WriteEmptyIfUnwritten(File& file, uint32_t cursorBefore)
{
    if (file.GetCursor() != cursorBefore)
        return true;
    // EndWriteSection stands first in the return expression so that the section is closed even
    // when opening it reported a failure.
    bool result = file.BeginWriteSection();
    return file.EndWriteSection() && result;
}

// Called once the record's load is under way: Load resets the problem mark at its start, so a mark
// set earlier would be lost. The caller still has to pass over the controller's section.
void ReportMissingController(Object& object, const char* kind)
{
    Log::WarningF(kLogCategoryLoadSave, "Unable to create %s when loading object '%s'", kind, "");
    object.NoteLoadProblem();
}
} // namespace

// "@@ImPOrT@@Tree" becomes "Tree"; a name without the marker is returned as it is.
String Object::GetStoredResourceName(const String& name)
{
    return name.BeginsWith(String(kImportPrefix)) ? String(name.GetBuffer() + kImportPrefixLength) : name;
}

// Counterpart of LoadModel and LoadReferencedResources, which put the loading path in front of the
// stored name. With the path "Game/", the name "Game/Tree" is stored as "Tree" and loads back as
// "Game/Tree".
String Object::GetRecordName(const String& name)
{
    String stored(GetStoredResourceName(name));
    // Load puts the loading path back in front: a name from another folder
    // cannot be told relative to it and stays whole.
    const String& base = Kernel::GetInstance()->GetResourceLoadingPath();
    // The name must be longer than the path: one equal to it would shrink to an empty string,
    // which the loaders take for no model or no resource.
    if (!base.IsEmpty() && stored.GetCharCount() > base.GetCharCount() && stored.BeginsWith(base))
        stored = String(stored.GetBuffer() + base.GetCharCount());
    return stored;
}

// Reads the 8-byte header (mask 4, version 1, reserved 1 and 2), rebuilds the attributes from the
// mask and passes the rest of the record to Load. A cut header returns before the old attributes
// are destroyed.
bool Object::LoadWithHeader(File& file)
{
    uint32_t typeMask = 0;
    uint8_t version = 0, reserved8 = 0;
    uint16_t reserved16 = 0;
    file.ReadUInt32(typeMask).ReadUInt8(version).ReadUInt8(reserved8).ReadUInt16(reserved16);
    if (file.HasOverrun())
        return false;
    // Up to version 7 the first field is a small code, not a bit mask, and has to be translated
    // before it selects any attributes.
    if (version <= kLastVersionWithTypeCodes)
        typeMask = TypeMaskOfCode(typeMask);
    // The attributes must exist before Load runs, since LoadAttributes reads sections only for
    // kinds that are both in the mask and present.
    DestroyAttributes(kTypeAll, false);
    CreateAttributes(typeMask, false);
    return Load(file, version);
}

// Reads the fields in the order Save writes them, with version tests for those that came or went.
// Fields an old record lacks mostly keep the object's current value. False means the data ran out;
// a missing model, controller or resource only marks a load problem and the load goes on.
bool Object::Load(File& file, uint8_t version)
{
    m_loadProblem = false;
    DestroyControllers();
    ReleaseReferencedResources();
    uint32_t storedFlags = 0;
    file.ReadUInt32(m_id).ReadUInt32(storedFlags);
    // The has-parent and controller bits follow what this load builds.
    m_flags = storedFlags & ~(static_cast<uint32_t>(kFlagHasParent) | kControllerFlags);
    // The string is read and thrown away, only to bring the cursor to the next field.
    if (version <= kLastVersionWithObsoleteString)
    {
        String obsolete;
        file.ReadString(obsolete);
    }
    if (version >= kFirstVersionWithActivationDistance)
    {
        file.ReadFloat(m_activationInDistance);
        // Only the inner distance is stored, so both distances are equal after a load.
        m_activationOutDistance = m_activationInDistance;
    }
    // Versions 22 to 25 store the near distance alone and get far = near + 5. From 26 on the far
    // distance is read, and corrected only when it is below the near one: near 40 with far 30
    // gives far 45.
    if (version >= kFirstVersionWithNearDistance)
        file.ReadFloat(m_clippingNear);
    if (version >= kFirstVersionWithFarDistance)
    {
        file.ReadFloat(m_clippingFar).ReadFloat(m_fadeTime);
        if (m_clippingNear > m_clippingFar)
            m_clippingFar = m_clippingNear + kFarDistanceMargin;
    }
    else if (version >= kFirstVersionWithNearDistance)
        m_clippingFar = m_clippingNear + kFarDistanceMargin;
    LoadTransform(file, version);
    String modelName;
    file.ReadString(modelName);
    // Checked before the model is looked up, so a name from a cut record does not reach the
    // factory.
    if (file.HasOverrun())
        return false;
    LoadModel(modelName);
    // Save writes an empty section at this place; whatever a record holds in it is skipped.
    file.BeginReadSection();
    file.EndReadSection();
    LoadControllers(file, version, storedFlags);
    m_transform.Invalidate();
    LoadAttributes(file, version);
    // The list comes last in the record. After an overrun the cursor no longer marks its start, so
    // it is not tried.
    if (version >= kFirstVersionWithResources && !file.HasOverrun())
        LoadReferencedResources(file);
    return !file.HasOverrun();
}

void Object::LoadTransform(File& file, uint8_t version)
{
    uint32_t flags = m_transform.GetFlags();
    if (version >= kFirstVersionWithTransformFlags)
        file.ReadUInt32(flags);
    // Parent link and dirty state belong to the live transform, so the record's bits for them are
    // dropped.
    flags &= ~static_cast<uint32_t>(Transform::kFlagHasParent | Transform::kFlagDirty);
    // These records cannot tell how the parent affects the translation, so both bits are derived:
    // inherited rotation also rotates the translation, an inherited matrix also scales it. A
    // record with only kFlagInheritRotation thus ends with kFlagTranslationRotatedByParent added.
    if (version <= kLastVersionWithoutTranslationFlags)
    {
        flags &= ~static_cast<uint32_t>(Transform::kFlagTranslationRotatedByParent |
                                        Transform::kFlagTranslationScaledByParent);
        if (flags & Transform::kFlagInheritRotation)
            flags |= Transform::kFlagTranslationRotatedByParent;
        if (flags & Transform::kFlagInheritMatrix)
            flags |= Transform::kFlagTranslationScaledByParent;
    }
    Vector3 translation, scale, shear;
    Quaternion rotation;
    file.ReadVector3(translation).ReadQuaternion(rotation).ReadVector3(scale);
    if (version >= kFirstVersionWithShear)
        file.ReadVector3(shear);
    // All values are read before the first one is applied, so a cut record leaves the transform as
    // it was.
    if (file.HasOverrun())
        return;
    m_transform.SetInheritanceFlags(flags & Transform::kFlagInheritanceMask);
    m_transform.SetTranslation(translation, kSpaceParent);
    m_transform.SetRotation(rotation, kSpaceParent);
    m_transform.SetScale(scale);
    if (version >= kFirstVersionWithShear)
        m_transform.SetShear(shear);
}

void Object::LoadModel(const String& name)
{
    Kernel* kernel = Kernel::GetInstance();
    ObjectModelFactory* factory = kernel->GetObjectModelFactory();
    if (name.IsEmpty())
    {
        SetModel(nullptr);
        return;
    }
    String fullName(kernel->GetResourceLoadingPath());
    fullName += name;
    ObjectModel* model = factory ? factory->GetObjectModel(fullName, String()) : nullptr;
    if (!model)
        m_loadProblem = true;
    // The player keeps a named stand-in, so that the name survives a save.
    if (!model && factory && kernel->GetClientMode() != 0 && (model = factory->CreateObjectModel(0)) != nullptr)
        model->SetName(fullName);
    SetModel(model);
    // Gives back the reference obtained from the factory, once SetModel has had the model.
    if (model)
        model->Release();
    else
        m_unresolvedModelName = fullName;
}

// The sections carry no tag: only the stored flags and the fixed order AI, animation, navigation,
// dynamics, sound tell them apart. SaveControllers must keep the same order. Each block notes the
// cursor, creates and loads its controller, then skips the section if nothing was read.
void Object::LoadControllers(File& file, uint8_t version, uint32_t storedFlags)
{
    if (storedFlags & kFlagHasAIController)
    {
        const uint32_t before = file.GetCursor();
        // A controller that fails to load, or loads without a single AI instance, is removed
        // again; its section has to be passed over all the same.
        if (!CreateAIController())
            ReportMissingController(*this, "AIController");
        else if (!m_aiController->Load(file) || m_aiController->GetAIInstanceCount() == 0)
            DestroyAIController();
        SkipIfUnread(file, before);
    }
    if (storedFlags & kFlagHasAnimController)
    {
        const uint32_t before = file.GetCursor();
        // An animation controller without a bank is not kept.
        if (!CreateAnimController())
            ReportMissingController(*this, "AnimController");
        else if (!m_animController->Load(file, version) || !m_animController->GetAnimBank())
            DestroyAnimController();
        SkipIfUnread(file, before);
    }
    if (storedFlags & kFlagHasNAVController)
    {
        const uint32_t before = file.GetCursor();
        // The result of Load is not looked at here: once created, the controller stays.
        if (!CreateNAVController())
            ReportMissingController(*this, "NAVController");
        else
            m_navController->Load(file);
        SkipIfUnread(file, before);
    }
    if (storedFlags & kFlagHasDYNController)
    {
        const uint32_t before = file.GetCursor();
        if (!CreateDYNController())
            ReportMissingController(*this, "DYNController");
        else
            m_dynController->Load(file, version);
        SkipIfUnread(file, before);
    }
    if (storedFlags & kFlagHasSoundController)
    {
        const uint32_t before = file.GetCursor();
        // As with animation, the controller is dropped when it comes back without its bank.
        if (!CreateSoundController())
            ReportMissingController(*this, "SoundController");
        else if (!m_soundController->Load(file, version) || !m_soundController->GetSoundBank())
            DestroySoundController();
        SkipIfUnread(file, before);
    }
}

// Goes through the kinds from the lowest bit up, the order SaveAttributes writes them in; i = 1
// gives bit 0x2, the group. An overrun in one section ends the loop, as the start of the next is
// then unknown.
void Object::LoadAttributes(File& file, uint8_t version)
{
    for (uint32_t i = 0; i < kAttributeKindCount && !file.HasOverrun(); ++i)
    {
        const uint32_t bit = 1u << i;
        if (!(m_typeMask & bit) || !m_attributes[i])
            continue;
        const uint32_t before = file.GetCursor();
        m_attributes[i]->Load(file, version);
        // A reader that took nothing leaves the section to the base, which
        // keeps its bytes so that the record round-trips.
        if (file.GetCursor() == before)
            m_attributes[i]->ObjectAttributes::Load(file, version);
    }
}

// Reads a count and then pairs of type and name. Resources found are held, those not found are
// kept by type and path, and damage inside the section stays inside it.
void Object::LoadReferencedResources(File& file)
{
    // Tells damage in this list from an overrun that was there before, which must not be cleared
    // below.
    const bool overrunBefore = file.HasOverrun();
    const bool placed = file.BeginReadSection();
    uint32_t count = 0;
    file.ReadUInt32(count);
    // The count comes from the file and is not trusted for the reservation: with 23 readable bytes
    // at most 23 / 5 = 4 entries fit, so a count of a million reserves 4.
    const uint32_t fits = file.GetReadableSize() / kSmallestStoredResource;
    m_referencedResources.Grow(count < fits ? count : fits);
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->GetResourceFactory();
    uint32_t read = 0;
    for (; read < count && !file.HasOverrun() && file.GetReadableSize() >= kSmallestStoredResource; ++read)
    {
        uint8_t type = 0;
        String name;
        file.ReadUInt8(type).ReadString(name);
        // An entry of type 0 or without a name is passed over but still counts as read, so it does
        // not make the list look damaged. SaveReferencedResources writes such entries for null
        // slots.
        if (file.HasOverrun() || type == 0 || name.IsEmpty())
            continue;
        String path(kernel->GetResourceLoadingPath());
        path += name;
        Resource* resource = factory ? factory->GetResource(type, path, String(), false) : nullptr;
        if (!resource)
        {
            // Kept by name, so that a save does not drop the entry for good.
            AddUniqueResourceRef(m_unresolvedResources, type, path);
            m_loadProblem = true;
            continue;
        }
        // The list takes its hold before the factory's reference is given back; in the other order
        // the resource could be gone in between.
        HoldReferencedResource(resource);
        resource->Release();
    }
    // A count of 10 with room for three entries stops at read = 3 and is damage. Worked out before
    // the section is closed, while the overrun state is still that of the list.
    const bool damaged = read < count || file.HasOverrun();
    file.EndReadSection();
    // The list ends at its own damage (a count past its entries, a name
    // past its section); the record around it stands.
    if (placed && damaged && !overrunBefore)
    {
        // Without this Load would return false and the whole object would be refused for a bad
        // list.
        file.ClearOverrun();
        Log::Warning(kLogCategoryLoadSave,
                     "An object's referenced resource list is damaged: the entries read before the damage are kept");
        ContentDamage::RecordFile(file.GetPath(), "a damaged referenced resource list was cut");
        m_loadProblem = true;
    }
}

bool Object::Save(File& file)
{
    // SaveAttributes calls through m_attributes[i] for the bits in the mask without a null test,
    // so bits with no attribute object are dealt with first, before the mask goes into the header.
    for (uint32_t i = 0; i < kAttributeKindCount; ++i)
    {
        if ((m_typeMask & (1u << i)) && !m_attributes[i])
            DestroyAttributes(1u << i, true);
    }
    // The same 8 bytes LoadWithHeader reads; the last two fields are reserved and written as 0.
    file.WriteUInt32(m_typeMask).WriteUInt8(kRecordVersion).WriteUInt8(0).WriteUInt16(0);
    // The controller bits in m_flags must agree with the pointers SaveControllers tests: a bit
    // without its section, or a section without its bit, would shift what the loader reads next.
    file.WriteUInt32(m_id).WriteUInt32(m_flags);
    file.WriteFloat(m_activationInDistance).WriteFloat(m_clippingNear).WriteFloat(m_clippingFar).WriteFloat(m_fadeTime);
    file.WriteUInt32(m_transform.GetFlags());
    file.WriteVector3(m_transform.GetTranslation()).WriteQuaternion(m_transform.GetRotation());
    file.WriteVector3(m_transform.GetScale()).WriteVector3(m_transform.GetShear());
    file.WriteString(GetRecordName(m_model ? m_model->GetName() : m_unresolvedModelName));
    bool result = file.BeginWriteSection();
    result = file.EndWriteSection() && result;
    // The call stands before "&& result" so that the remaining parts are written even after one
    // has failed.
    result = SaveControllers(file) && result;
    result = SaveAttributes(file) && result;
    return SaveReferencedResources(file) && result;
}

bool Object::SaveControllers(File& file)
{
    bool result = true;
    uint32_t before = file.GetCursor();
    if (m_aiController)
    {
        result = m_aiController->Save(file) && result;
        result = WriteEmptyIfUnwritten(file, before) && result;
    }
    if (m_animController)
    {
        before = file.GetCursor();
        result = m_animController->Save(file) && result;
        result = WriteEmptyIfUnwritten(file, before) && result;
    }
    if (m_navController)
        result = m_navController->Save(file) && result;
    if (m_dynController)
        result = m_dynController->Save(file) && result;
    if (m_soundController)
        result = m_soundController->Save(file) && result;
    return result;
}

bool Object::SaveAttributes(File& file)
{
    bool result = true;
    for (uint32_t i = 0; i < kAttributeKindCount; ++i)
    {
        if (!(m_typeMask & (1u << i)))
            continue;
        // The cursor is the only sign of whether the attribute wrote its section; its return value
        // alone does not decide the fallback.
        const uint32_t before = file.GetCursor();
        bool saved = m_attributes[i]->Save(file);
        // A writer that wrote nothing has the bytes its record held written
        // back.
        if (file.GetCursor() == before)
            saved = m_attributes[i]->ObjectAttributes::Save(file);
        result = saved && result;
    }
    return result;
}

bool Object::SaveReferencedResources(File& file) const
{
    bool result = file.BeginWriteSection();
    // One count covers both lists: 3 held and 2 unresolved resources give 5, and the loader does
    // not see where one list ends.
    file.WriteUInt32(m_referencedResources.GetCount() + m_unresolvedResources.GetCount());
    for (uint32_t i = 0; i < m_referencedResources.GetCount(); ++i)
    {
        const Resource* resource = m_referencedResources[i];
        // A null slot is written as type 0 with an empty name, because it is already in the count.
        file.WriteUInt8(resource ? static_cast<uint8_t>(resource->GetType()) : 0);
        file.WriteString(resource ? GetRecordName(resource->GetName()) : String());
    }
    for (uint32_t i = 0; i < m_unresolvedResources.GetCount(); ++i)
        file.WriteUInt8(m_unresolvedResources[i].type).WriteString(GetRecordName(m_unresolvedResources[i].name));
    return file.EndWriteSection() && result;
}

} // namespace EngineCore
} // namespace Orrery
