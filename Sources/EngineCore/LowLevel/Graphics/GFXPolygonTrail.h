// Polygon trail resources (type 20, "tra" files in "Trails/"): the settings
// and texture of ribbons left behind moving objects.
// Graphics resource layer; created by the ResourceFactory, destroyed by its last Release.
// Instances read the recording settings each frame, so a Reload that
// changes maxPoints makes them reallocate their rings.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

namespace Orrery {
namespace EngineCore {

class File;
class GFXTexture;

class GFXPolygonTrail : public Resource
{
public:
    // The newest file version this class reads.
    enum : uint8_t { kFileVersion = 1 };

    enum Flag : uint32_t
    {
        kFlagAdditive = 0x1,
        // Texture v follows the ring index rather than the point's rank.
        kFlagTextureFollowsRing = 0x2,
        kFlagAutomaticStart = 0x4
    };

    GFXPolygonTrail();
    // Releases the texture.
    ~GFXPolygonTrail() override;
    void Release() override;
    // False when the file is missing, its header is wrong or its items are
    // cut short. A texture that cannot be fetched is warned about and left
    // out; the trail still loads.
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;
    // The texture (type 1) for the filters 1 and all; no recursion.
    bool GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const override;

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    // Retains the new texture and releases the old one; null removes it.
    void SetTexture(GFXTexture* texture);
    GFXTexture* GetTexture() const { return m_texture; }
    // Colour keys 0, 1 and 2: a new point, the middle position, the end of
    // a point's life.
    GFXColor GetColorKey(uint32_t key) const { return m_colorKeys[key < 3 ? key : 2]; }
    void SetColorKey(uint32_t key, GFXColor color)
    {
        if (key < 3)
            m_colorKeys[key] = color;
    }
    // Width at the end of a point's life over its width when laid.
    float GetEndWidth() const { return m_endWidth; }
    void SetEndWidth(float width) { m_endWidth = width; }
    // Where colour key 1 sits on the life span, in 255ths.
    uint8_t GetMiddlePosition() const { return m_middlePosition; }
    void SetMiddlePosition(uint8_t position) { m_middlePosition = position; }
    // Seconds between two recorded point pairs.
    float GetEmissionInterval() const { return m_emissionInterval; }
    void SetEmissionInterval(float seconds) { m_emissionInterval = seconds; }
    // Seconds a recorded point lives.
    float GetPointLife() const { return m_pointLife; }
    void SetPointLife(float seconds) { m_pointLife = seconds; }
    // Capacity of an instance's ring of points.
    uint16_t GetMaxPoints() const { return m_maxPoints; }
    void SetMaxPoints(uint16_t count) { m_maxPoints = count; }

private:
    bool ReadItems(File& file, String& textureName);

    uint32_t m_flags = 0;
    GFXTexture* m_texture = nullptr;
    GFXColor m_colorKeys[3] = {0x80808080, 0x80808040, 0x80808000};
    float m_endWidth = 0.0f;
    float m_emissionInterval = 0.1f;
    uint16_t m_maxPoints = 32;
    uint8_t m_middlePosition = 127;
    float m_pointLife = 1.0f;
};

} // namespace EngineCore
} // namespace Orrery
