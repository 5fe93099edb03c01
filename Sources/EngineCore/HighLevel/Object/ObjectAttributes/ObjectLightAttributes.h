// Attributes of a light source: its kind, colour, flags, clip mask, shadow
// clip rectangle and the attenuation values the lightmap builder uses.
// Object layer; owned by its object (type bit 0x4). A point light's reach
// joins the object's bounding volumes.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"

namespace Orrery {
namespace EngineCore {

class ObjectLightAttributes : public ObjectAttributes
{
public:
    enum Kind : uint16_t
    {
        kKindNone = 0,
        kKindPoint = 1,
        kKindDirectional = 2
    };
    enum Flag : uint32_t
    {
        kFlagDynamic = 0x1,
        kFlagCastsShadows = 0x2, // casts dynamic shadows
        kFlagActive = 0x4,
        kFlagParentOnly = 0x8,
        kFlagBelowParentOnly = 0x10,
        kFlagAttenuation = 0x20 // the three attenuation values are used and stored
    };

    ObjectLightAttributes() = default;

    // False when the section cannot be opened or is cut.
    bool Load(File& file, uint8_t recordVersion) override;
    // A dynamic light loses its attenuation bit here, in the attributes too.
    bool Save(File& file) override;
    bool Copy(const Object& source) override;
    // A point light's reach around the owner's world position; an all-zero
    // box and false for other kinds.
    bool GetBoundingBox(Box& box) override;

    // The range times the mean scale of the owner and of each ancestor.
    float ComputeGlobalRange() const;

    uint16_t GetKind() const { return m_kind; }
    void SetKind(uint16_t kind) { m_kind = kind; }
    uint16_t GetClipMask() const { return m_clipMask; }
    void SetClipMask(uint16_t mask) { m_clipMask = mask; }
    float GetRange() const { return m_range; }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    // Packed, least significant byte first as stored.
    uint32_t GetColor() const { return m_color; }
    void SetColor(uint32_t color) { m_color = color; }
    // Minimum x, minimum y, maximum x, maximum y in view space.
    const float* GetShadowClipRectangle() const { return m_shadowClip; }
    void SetShadowClipRectangle(float minX, float minY, float maxX, float maxY);
    float GetAttenuationLinear() const { return m_attenuationLinear; }
    float GetAttenuationQuadratic() const { return m_attenuationQuadratic; }
    float GetAttenuationThreshold() const { return m_attenuationThreshold; }
    void SetAttenuation(float linear, float quadratic, float threshold);

private:
    uint16_t m_kind = kKindNone;
    uint16_t m_clipMask = 1;
    float m_range = 1.0f;
    uint32_t m_flags = 0;
    uint32_t m_color = 0xFFFFFFFF;
    float m_shadowClip[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    float m_attenuationLinear = 1.0f;
    float m_attenuationQuadratic = 0.3f;
    float m_attenuationThreshold = 0.01f;
};

} // namespace EngineCore
} // namespace Orrery
