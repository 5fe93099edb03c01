/*
 * Keeps clips in a table by index and moves that table to and from a bank file. Clips enter
 * through SetClip, also during a load, so the modified flag follows real changes of the table.
 * Load empties the bank, reads entries under the lock, then clears the flag that this filling has
 * raised.
 */
#include "AnimBank.h"

#include "EngineCore/Kernel/KeyedResources.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

namespace {
// Version 1 stores no indices: an entry's index is its position.
const uint8_t kVersionWithoutIndices = 1;

// An entry's index (from version 2) and its name's length.
uint32_t MinClipRecordBytes(uint8_t version) { return version == kVersionWithoutIndices ? 4 : 8; }
} // namespace

AnimBank::AnimBank() : Resource(kResourceTypeAnimBank) { SetFlag(kResourceFlagSavable); }

void AnimBank::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

AnimBank::~AnimBank()
{
    SetLocked(true);
    RemoveAllClips();
    SetLocked(false);
}

AnimClip* AnimBank::GetClip(uint32_t index) const
{
    uint32_t at;
    return m_clips.SearchIndex(index, at) ? m_clips.GetValueAt(at) : nullptr;
}

bool AnimBank::SetClip(uint32_t index, AnimClip* clip)
{
    // Only a real change marks the bank modified: storing the same clip again gives true and
    // leaves the flag alone, a refusal gives false.
    const KeyedResourceChange change = SetKeyedResource(m_clips, index, clip);
    if (change != KeyedResourceChange::kChanged)
        return change == KeyedResourceChange::kUnchanged;
    SetFlag(kResourceFlagModified);
    return true;
}

void AnimBank::RemoveAllClips()
{
    ReleaseKeyedResources(m_clips);
    SetFlag(kResourceFlagModified);
}

bool AnimBank::GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const
{
    if (typeFilter != kResourceTypeAnimClip && typeFilter != kResourceTypeAll)
        return false;
    return ListKeyedResources(m_clips, kResourceTypeAnimClip, list, modifiedOnly);
}

bool AnimBank::Load()
{
    SetLocked(true);
    RemoveAllClips();
    File file;
    uint8_t version = 0;
    if (!OpenFileForLockedLoad(file, version, kFileVersion))
        return false;
    uint32_t count = 0;
    file.ReadUInt32(count);
    // The count comes from the file, so it is cut to what the remaining bytes can hold: 80 bytes
    // allow 20 entries in version 1 and 10 in version 2. A cursor past the end gives 0 instead of
    // a wrapped difference.
    const uint32_t left = file.GetSize() > file.GetCursor() ? file.GetSize() - file.GetCursor() : 0;
    if (count > left / MinClipRecordBytes(version))
        count = left / MinClipRecordBytes(version);
    ReadKeyedResources(file, count, version != kVersionWithoutIndices, kResourceTypeAnimClip, GetResourceFactory(),
                       [this](uint32_t index, Resource* clip) { SetClip(index, static_cast<AnimClip*>(clip)); });
    bool loaded = !file.HasOverrun();
    if (!loaded)
        WarnCorruptedFile();
    file.Close();
    SetLocked(false);
    // RemoveAllClips and SetClip have marked the bank modified while filling it, so the flag is
    // dropped here, after a short file too.
    ClearFlag(kResourceFlagModified);
    if (loaded)
        NotifyLoaded();
    return loaded;
}

bool AnimBank::Reload() { return Load() && OnReloaded(); }

bool AnimBank::Save(const String& path)
{
    File file;
    if (!BeginSave(file, kFileVersion, path))
        return false;
    WriteKeyedResources(file, m_clips);
    return EndSave(file);
}

} // namespace EngineCore
} // namespace Orrery
