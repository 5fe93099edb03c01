#include "SoundBank.h"

#include "EngineCore/Kernel/KeyedResources.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

namespace Orrery {
namespace EngineCore {

namespace {
// Before version 2 no indices are stored: an entry's index is its position.
const uint8_t kFirstVersionWithIndices = 2;
} // namespace

SoundBank::SoundBank() : Resource(kResourceTypeSoundBank) { SetFlag(kResourceFlagSavable); }

void SoundBank::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

SoundBank::~SoundBank()
{
    SetLocked(true);
    Clear();
    SetLocked(false);
}

SNDSound* SoundBank::GetSound(uint32_t index) const
{
    uint32_t at;
    return m_sounds.SearchIndex(index, at) ? m_sounds.GetValueAt(at) : nullptr;
}

bool SoundBank::SetSound(uint32_t index, SNDSound* sound)
{
    const KeyedResourceChange change = SetKeyedResource(m_sounds, index, sound);
    if (change != KeyedResourceChange::kChanged)
        return change == KeyedResourceChange::kUnchanged;
    SetFlag(kResourceFlagModified);
    UpdateIndexBound();
    return true;
}

void SoundBank::UpdateIndexBound()
{
    // Keys are kept ascending: the last is the largest. An index of
    // 0xFFFFFFFF has no bound that fits, and stays out of reach.
    const uint32_t count = m_sounds.GetCount();
    const uint32_t last = count ? m_sounds.GetKeyAt(count - 1) : 0;
    m_indexBound = count == 0 ? 0 : (last == UINT32_MAX ? UINT32_MAX : last + 1);
}

void SoundBank::Clear()
{
    ReleaseKeyedResources(m_sounds);
    m_indexBound = 0;
    SetFlag(kResourceFlagModified);
}

bool SoundBank::GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const
{
    if (typeFilter != kResourceTypeSound && typeFilter != kResourceTypeAll)
        return false;
    return ListKeyedResources(m_sounds, kResourceTypeSound, list, modifiedOnly);
}

bool SoundBank::Load()
{
    SetLocked(true);
    Clear();
    File file;
    uint8_t version = 0;
    if (!OpenFileForLockedLoad(file, version, kFileVersion))
        return false;
    uint32_t count = 0;
    file.ReadUInt32(count);
    // The count is only the file's word: nothing is reserved for it, and
    // every entry reads at least 4 bytes, so a count past the bytes left
    // ends in an overrun, a corrupted file.
    ReadKeyedResources(file, count, version >= kFirstVersionWithIndices, kResourceTypeSound, GetResourceFactory(),
                       [this](uint32_t index, Resource* sound) { SetSound(index, static_cast<SNDSound*>(sound)); });
    ClearFlag(kResourceFlagModified);
    return EndLockedLoad(file);
}

bool SoundBank::Reload() { return Load() && OnReloaded(); }

bool SoundBank::Save(const String& path)
{
    File file;
    if (!BeginSave(file, kFileVersion, path))
        return false;
    WriteKeyedResources(file, m_sounds);
    return EndSave(file);
}

} // namespace EngineCore
} // namespace Orrery
