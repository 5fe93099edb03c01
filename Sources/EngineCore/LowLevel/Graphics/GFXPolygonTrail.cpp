/*
 * Holds the recording settings, colours and texture of a polygon trail and moves them between
 * memory and a versioned file. Load takes the plain values through ReadItems and then asks the
 * resource factory for the texture by name; Save writes the same values back. The trail keeps one
 * counted reference to its texture, and SetTexture is the one place where that reference changes.
 */
#include "GFXPolygonTrail.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Orrery {
namespace EngineCore {

GFXPolygonTrail::GFXPolygonTrail() : Resource(kResourceTypePolygonTrail) { SetFlag(kResourceFlagSavable); }

GFXPolygonTrail::~GFXPolygonTrail() { SetTexture(nullptr); }

void GFXPolygonTrail::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXPolygonTrail::ReadItems(File& file, String& textureName)
{
    // The order of these reads is the file format, so a field added or moved here must be added or
    // moved in Save as well.
    uint32_t flags = 0;
    uint16_t maxPoints = 0;
    float pointLife = 0.0f, emissionInterval = 0.0f, endWidth = 0.0f;
    uint8_t middle = 0;
    uint32_t keys[3] = {0, 0, 0};
    file.ReadUInt32(flags).ReadUInt16(maxPoints).ReadFloat(pointLife).ReadUInt8(middle).ReadFloat(emissionInterval);
    file.ReadColor(keys[0]).ReadColor(keys[1]).ReadColor(keys[2]).ReadFloat(endWidth).ReadString(textureName);
    // A cut file changes nothing.
    if (file.HasOverrun())
        return false;
    m_flags = flags;
    m_maxPoints = maxPoints;
    m_pointLife = pointLife;
    m_middlePosition = middle;
    m_emissionInterval = emissionInterval;
    for (uint32_t i = 0; i < 3; ++i)
        m_colorKeys[i] = keys[i];
    m_endWidth = endWidth;
    return true;
}

bool GFXPolygonTrail::Load()
{
    SetLocked(true);
    File file;
    uint8_t version = 0;
    if (!OpenFileForLockedLoad(file, version, kFileVersion))
        return false;
    String textureName;
    if (!ReadItems(file, textureName))
        return EndLockedLoad(file);
    GFXTexture* texture = nullptr;
    ResourceFactory* factory = GetResourceFactory();
    if (!textureName.IsEmpty() && factory)
    {
        String path(Kernel::GetInstance()->GetResourceLoadingPath());
        path += textureName;
        texture = static_cast<GFXTexture*>(factory->GetResource(kResourceTypeTexture, path, String(), false));
        if (!texture)
            Log::Warning(kLogCategoryLoadSave, "Could not load texture");
    }
    // Runs for null too, so an empty name or a failed fetch removes the texture held before the
    // load.
    SetTexture(texture);
    // GetResource handed over a reference and SetTexture took its own. Releasing first could
    // destroy the texture before the trail holds it.
    if (texture)
        texture->Release();
    const bool loaded = EndLockedLoad(file);
    ClearFlag(kResourceFlagModified);
    return loaded;
}

bool GFXPolygonTrail::Reload()
{
    // The texture goes before the file is opened, so when Load fails the trail keeps its former
    // settings but has no texture.
    SetTexture(nullptr);
    return Load() && OnReloaded();
}

bool GFXPolygonTrail::Save(const String& path)
{
    File file;
    if (!BeginSave(file, kFileVersion, path))
        return false;
    file.WriteUInt32(m_flags).WriteUInt16(m_maxPoints).WriteFloat(m_pointLife);
    file.WriteUInt8(m_middlePosition).WriteFloat(m_emissionInterval);
    for (GFXColor key : m_colorKeys)
        file.WriteColor(key);
    file.WriteFloat(m_endWidth);
    // Without a texture the name is empty, and Load then skips the fetch.
    file.WriteString(m_texture ? m_texture->GetName() : String());
    return EndSave(file);
}

bool GFXPolygonTrail::GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const
{
    if (typeFilter != kResourceTypeTexture && typeFilter != kResourceTypeAll)
        return false;
    if (!m_texture || (modifiedOnly && !m_texture->IsModified()))
        return false;
    return AddUniqueResourceRef(list, kResourceTypeTexture, m_texture->GetName());
}

void GFXPolygonTrail::SetTexture(GFXTexture* texture) { ReplaceReference(m_texture, texture); }

} // namespace EngineCore
} // namespace Orrery
