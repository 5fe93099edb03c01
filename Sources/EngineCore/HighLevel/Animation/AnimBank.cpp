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
    const KeyedResourceChange change = SetKeyedResource(m_clips, index, clip);
    if (change != KeyedResourceChange::kChanged)
        return change == KeyedResourceChange::kUnchanged;
    SetFlag(kResourceFlagModified);
    return true;
}

void AnimBank::RemoveAllClips()
{
    for (uint32_t i = 0; i < m_clips.GetCount(); ++i)
        m_clips.GetValueAt(i)->Release();
    m_clips.RemoveAll();
    SetFlag(kResourceFlagModified);
}

bool AnimBank::GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const
{
    if (typeFilter != kResourceTypeAnimClip && typeFilter != kResourceTypeAll)
        return false;
    bool added = false;
    for (uint32_t i = 0; i < m_clips.GetCount(); ++i)
    {
        const AnimClip* clip = m_clips.GetValueAt(i);
        if (modifiedOnly && !clip->IsModified())
            continue;
        added |= AddUniqueResourceRef(list, kResourceTypeAnimClip, clip->GetName());
    }
    return added;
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
    const uint32_t left = file.GetSize() > file.GetCursor() ? file.GetSize() - file.GetCursor() : 0;
    if (count > left / MinClipRecordBytes(version))
        count = left / MinClipRecordBytes(version);
    ResourceFactory* factory = GetResourceFactory();
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        uint32_t index = i;
        String name;
        if (version != kVersionWithoutIndices)
            file.ReadUInt32(index);
        file.ReadString(name);
        if (name.IsEmpty() || file.HasOverrun() || !factory)
            continue;
        String path(Kernel::GetInstance()->GetResourceLoadingPath());
        path += name;
        if (Resource* clip = factory->GetResource(kResourceTypeAnimClip, path, String(), false))
        {
            SetClip(index, static_cast<AnimClip*>(clip));
            clip->Release();
        }
    }
    bool loaded = !file.HasOverrun();
    if (!loaded)
        WarnCorruptedFile();
    file.Close();
    SetLocked(false);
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
    file.WriteUInt32(m_clips.GetCount());
    for (uint32_t i = 0; i < m_clips.GetCount(); ++i)
        file.WriteUInt32(m_clips.GetKeyAt(i)).WriteString(m_clips.GetValueAt(i)->GetName());
    return EndSave(file);
}

} // namespace EngineCore
} // namespace Orrery
