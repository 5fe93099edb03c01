/*
 * Keeps an ordered list of textures and maps a time to one of them. AddTexture takes one reference
 * per entry, which RemoveTexture, RemoveAllTextures and the destructor give back. Save writes the
 * count, the texture names in frame order and the duration, and Load reads them back in that
 * order. Load appends to the list, so Reload empties it first.
 */
#include "GFXTextureClip.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// A stored name is at least its 32-bit character count.
const uint32_t kTextureClipMinNameBytes = 4;
} // namespace

GFXTextureClip::GFXTextureClip() : Resource(kResourceTypeTextureClip) { SetFlag(kResourceFlagSavable); }

GFXTextureClip::~GFXTextureClip() { RemoveAllTextures(); }

void GFXTextureClip::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXTextureClip::AddTexture(GFXTexture* texture, int32_t& index)
{
    index = -1;
    if (!texture)
        return false;
    index = m_textures.Add(texture);
    if (index < 0)
        return false;
    // Taken only after the array accepted the pointer, so a failed Add leaves the texture's
    // reference count as it was.
    texture->AddRef();
    return true;
}

void GFXTextureClip::RemoveTexture(uint32_t index)
{
    if (index >= m_textures.GetCount())
        return;
    m_textures[index]->Release();
    m_textures.RemoveAt(index);
}

void GFXTextureClip::RemoveAllTextures()
{
    for (uint32_t i = 0; i < m_textures.GetCount(); ++i)
        m_textures[i]->Release();
    m_textures.RemoveAll();
}

// The time is divided by the duration and the whole loops are dropped. With 4 frames over 2
// seconds, time 2.5 gives t = 1.25, fraction 0.25, index 1; time -0.5 gives t = -0.25, fraction
// 0.75, index 3.
GFXTexture* GFXTextureClip::GetTextureAtTime(float time) const
{
    const uint32_t count = m_textures.GetCount();
    if (count == 0)
        return nullptr;
    // A duration of almost zero would make the division blow up; such a clip stays on frame 0.
    float t = std::fabs(m_duration) < 0.000001f ? 0.0f : time / m_duration;
    // For a tiny negative t the subtraction can round to exactly 1, making index equal to count;
    // the range test below then falls back to frame 0.
    float index = static_cast<float>(count) * (t - std::floor(t));
    // Also catches a NaN time: no comparison holds for it.
    if (!(index >= 0.0f && index < static_cast<float>(count)))
        return m_textures[0];
    return m_textures[static_cast<uint32_t>(index)];
}

bool GFXTextureClip::GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const
{
    if (typeFilter != kResourceTypeTexture && typeFilter != kResourceTypeAll)
        return false;
    bool added = false;
    for (uint32_t i = 0; i < m_textures.GetCount(); ++i)
    {
        const GFXTexture* texture = m_textures[i];
        if (modifiedOnly && !texture->IsModified())
            continue;
        added |= AddUniqueResourceRef(list, kResourceTypeTexture, texture->GetName());
    }
    return added;
}

bool GFXTextureClip::Load()
{
    SetLocked(true);
    File file;
    uint8_t version = 0;
    if (!OpenFileForLockedLoad(file, version, kFileVersion))
        return false;
    uint32_t count = 0;
    file.ReadUInt32(count);
    ResourceFactory* factory = GetResourceFactory();
    // The stored count is not trusted: the loop ends where the file can hold
    // no further name.
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        if (file.GetSize() - file.GetCursor() < kTextureClipMinNameBytes)
            break;
        String name;
        file.ReadString(name);
        if (file.HasOverrun())
            break;
        String path(Kernel::GetInstance()->GetResourceLoadingPath());
        path += name;
        Resource* texture = factory ? factory->GetResource(kResourceTypeTexture, path, String(), false) : nullptr;
        if (!texture)
        {
            Log::Warning(kLogCategoryLoadSave, "Could not load texture");
            continue;
        }
        int32_t index = -1;
        AddTexture(static_cast<GFXTexture*>(texture), index);
        // AddTexture took the list's own reference, so the one held here goes back. If the array
        // could not grow, this gives up the only one Load had.
        texture->Release();
    }
    // A version 1 file ends after the names, and m_duration then keeps the value it had, 1 second
    // in a new clip.
    if (version >= kFileVersionWithDuration && !file.HasOverrun())
    {
        float duration = 1.0f;
        file.ReadFloat(duration);
        if (!file.HasOverrun())
            m_duration = duration;
    }
    return EndLockedLoad(file);
}

bool GFXTextureClip::Reload()
{
    RemoveAllTextures();
    return Load() && OnReloaded();
}

bool GFXTextureClip::Save(const String& path)
{
    File file;
    if (!BeginSave(file, kFileVersion, path))
        return false;
    file.WriteUInt32(m_textures.GetCount());
    for (uint32_t i = 0; i < m_textures.GetCount(); ++i)
        file.WriteString(m_textures[i]->GetName());
    file.WriteFloat(m_duration);
    return EndSave(file);
}

} // namespace EngineCore
} // namespace Orrery
