// Attributes of a planar mirror and refraction surface: the owner's local XY
// plane, facing its negative Z axis, as wide as its local scale in x and y.
// Holds the two render maps the renderer draws the reflected and the
// refracted views into, with each pass's view distance, clear colour and
// fog. Object layer; owned by its object (type bit 0x100); holds one
// reference on each map. No per-frame work of its own.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXRenderMap;
class Plane;

class ObjectReflectorAttributes : public ObjectAttributes
{
public:
    enum Flag : uint32_t
    {
        kFlagReflectionHeightFog = 0x1, // else distance fog
        kFlagRefractionHeightFog = 0x2,
        kFlagCarried4 = 0x4, // loaded, saved and copied; no behaviour here
        kFlagCarried8 = 0x8,
        kFlagsCopied = 0xF
    };
    // First record versions that carry each group of fields.
    enum : uint8_t
    {
        kRecordVersionWithRefractionMap = 28,
        kRecordVersionWithPassColors = 32,
        kRecordVersionWithFlags = 34
    };
    static constexpr float kDefaultViewDistance = 1000.0f;

    ObjectReflectorAttributes() = default;
    ~ObjectReflectorAttributes() override;

    bool Load(File& file, uint8_t recordVersion) override;
    bool Save(File& file) override;
    // Takes the maps, values and the four copied flag bits of the source's
    // reflector; the target's other flag bits stay. True in every case.
    bool Copy(const Object& source) override;
    // Render maps (type 22) only.
    bool SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly, bool skipModel) override;
    // The box around the corners (+-sx, +-sy, 0) of the owner's local scale,
    // each brought to world space by the owner's whole transform.
    bool GetBoundingBox(Box& box) override;

    // The mirror plane (a, b, c, d): the owner's global Z axis negated and
    // normalised (all 0 when it has no length), d = -(a, b, c) . position.
    // A point q is in front when (a, b, c) . q + d > 0.
    void ComputeReflectionPlane(Plane& out) const;

    // Each slot holds one reference; the same map again does nothing.
    void SetReflectionRenderMap(GFXRenderMap* map);
    void SetRefractionRenderMap(GFXRenderMap* map);
    GFXRenderMap* GetReflectionRenderMap() const { return m_reflectionMap; }
    GFXRenderMap* GetRefractionRenderMap() const { return m_refractionMap; }

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    float GetReflectionViewDistance() const { return m_reflectionViewDistance; }
    void SetReflectionViewDistance(float distance) { m_reflectionViewDistance = distance; }
    float GetRefractionViewDistance() const { return m_refractionViewDistance; }
    void SetRefractionViewDistance(float distance) { m_refractionViewDistance = distance; }
    // The reflection pass clips at this distance along the plane's normal.
    float GetReflectionClipOffset() const { return m_reflectionClipOffset; }
    void SetReflectionClipOffset(float offset) { m_reflectionClipOffset = offset; }
    GFXColor GetReflectionBackgroundColor() const { return m_reflectionBackgroundColor; }
    void SetReflectionBackgroundColor(GFXColor color) { m_reflectionBackgroundColor = color; }
    GFXColor GetRefractionBackgroundColor() const { return m_refractionBackgroundColor; }
    void SetRefractionBackgroundColor(GFXColor color) { m_refractionBackgroundColor = color; }
    GFXColor GetReflectionFogColor() const { return m_reflectionFogColor; }
    void SetReflectionFogColor(GFXColor color) { m_reflectionFogColor = color; }
    GFXColor GetRefractionFogColor() const { return m_refractionFogColor; }
    void SetRefractionFogColor(GFXColor color) { m_refractionFogColor = color; }
    float GetReflectionFogDensity() const { return m_reflectionFogDensity; }
    void SetReflectionFogDensity(float density) { m_reflectionFogDensity = density; }
    float GetRefractionFogDensity() const { return m_refractionFogDensity; }
    void SetRefractionFogDensity(float density) { m_refractionFogDensity = density; }
    float GetReflectionHeightFogLevel() const { return m_reflectionHeightFogLevel; }
    void SetReflectionHeightFogLevel(float level) { m_reflectionHeightFogLevel = level; }
    float GetRefractionHeightFogLevel() const { return m_refractionHeightFogLevel; }
    void SetRefractionHeightFogLevel(float level) { m_refractionHeightFogLevel = level; }

private:
    void LoadMap(const String& name, bool reflection);

    uint32_t m_flags = 0;
    GFXRenderMap* m_reflectionMap = nullptr;
    GFXRenderMap* m_refractionMap = nullptr;
    float m_reflectionViewDistance = kDefaultViewDistance;
    float m_refractionViewDistance = kDefaultViewDistance;
    float m_reflectionClipOffset = kDefaultViewDistance; // neither loaded nor saved
    float m_refractionClipOffset = kDefaultViewDistance; // copied only
    GFXColor m_reflectionBackgroundColor = kOpaqueBlack;
    GFXColor m_refractionBackgroundColor = kOpaqueBlack;
    GFXColor m_reflectionFogColor = kOpaqueBlack;
    GFXColor m_refractionFogColor = kOpaqueBlack;
    float m_reflectionFogDensity = 0.0f;
    float m_refractionFogDensity = 0.0f;
    float m_reflectionHeightFogLevel = 0.0f;
    float m_refractionHeightFogLevel = 0.0f;
    // Copied only; nothing reads them here.
    float m_carried[4] = {1.0f, 1.0f, 0.0f, 0.0f};
};

} // namespace EngineCore
} // namespace Orrery
