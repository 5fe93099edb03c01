// Texture clip resources (type 17, "txc" files in "TextureClips/"): a
// sequence of textures played in a loop over a duration, each frame holding
// one reference to its texture. Materials pick the frame of the moment.
// Graphics resource layer; created by the ResourceFactory, destroyed by its last Release.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Array.h"

namespace Orrery {
namespace EngineCore {

class GFXTexture;

class GFXTextureClip : public Resource
{
public:
    // The newest file version this class reads; the duration is stored from
    // version 2 on.
    enum : uint8_t { kFileVersion = 2, kFileVersionWithDuration = 2 };

    GFXTextureClip();
    // Releases every frame.
    ~GFXTextureClip() override;
    void Release() override;
    // Adds a reference per frame texture of the filter type (textures or all).
    bool GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const override;
    // False when the file is missing or its header is refused; a frame whose
    // texture cannot be had is skipped with a warning.
    bool Load() override;
    // Drops every frame, then loads.
    bool Reload() override;
    bool Save(const String& path) override;

    // Appends a frame holding a reference to the texture; false for null.
    // When the frame array cannot grow, index is -1 and nothing is kept.
    bool AddTexture(GFXTexture* texture, int32_t& index);
    // An index that names no frame does nothing.
    void RemoveTexture(uint32_t index);
    void RemoveAllTextures();
    // The frame shown at the time (seconds, looping, negative times run
    // backwards); null for an empty clip.
    GFXTexture* GetTextureAtTime(float time) const;

    uint32_t GetTextureCount() const { return m_textures.GetCount(); }
    GFXTexture* GetTextureAt(uint32_t index) const { return m_textures[index]; }
    float GetDuration() const { return m_duration; }
    void SetDuration(float duration) { m_duration = duration; }

private:
    Array<GFXTexture*, kMemCategoryTextures> m_textures;
    float m_duration = 1.0f;
};

} // namespace EngineCore
} // namespace Orrery
