/*
 * Stores a light's settings, reads and writes them as a versioned record, and works out how far
 * the light reaches in the world. Load accepts several older layouts and adjusts the flags to suit
 * them, while Save writes only the newest one. The flags decide whether attenuation values are
 * present in the record, so both sides must test them at the same point. Range and shadow clip
 * rectangle are copied between objects but are not part of the record.
 */
#include "ObjectLightAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Orrery {
namespace EngineCore {

namespace {
// Record versions where the light section changed.
const uint8_t kLastVersionWith32BitKind = 44;
const uint8_t kLastVersionWithoutAttenuation = 23;
const uint8_t kLastVersionAlwaysActive = 17;
const uint8_t kFirstVersionWithThreshold = 52;

// Reduces a scale with three axes to one factor, since a range is a single number: (1, 2, 3) gives
// 2.
float MeanOwnScale(const Object& object)
{
    const Vector3& scale = object.GetTransform().GetScale();
    return (scale.x + scale.y + scale.z) / 3.0f;
}
} // namespace

void ObjectLightAttributes::SetShadowClipRectangle(float minX, float minY, float maxX, float maxY)
{
    m_shadowClip[0] = minX;
    m_shadowClip[1] = minY;
    m_shadowClip[2] = maxX;
    m_shadowClip[3] = maxY;
}

void ObjectLightAttributes::SetAttenuation(float linear, float quadratic, float threshold)
{
    m_attenuationLinear = linear;
    m_attenuationQuadratic = quadratic;
    m_attenuationThreshold = threshold;
}

bool ObjectLightAttributes::Load(File& file, uint8_t recordVersion)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    if (recordVersion <= kLastVersionWith32BitKind)
    {
        uint32_t kind = 0;
        file.ReadUInt32(kind);
        // Older records hold the kind in 32 bits and have no clip mask, so only the low 16 bits
        // are kept and the mask stays as it was.
        m_kind = static_cast<uint16_t>(kind);
    }
    else
        file.ReadUInt16(m_kind).ReadUInt16(m_clipMask);
    file.ReadColor(m_color).ReadUInt32(m_flags);
    // The flags must be corrected before the attenuation test below. Records up to version 23
    // carry no attenuation values, and a stray flag would make the reader consume bytes that are
    // not there.
    if (recordVersion <= kLastVersionWithoutAttenuation)
        m_flags &= ~static_cast<uint32_t>(kFlagAttenuation);
    if (recordVersion <= kLastVersionAlwaysActive)
        m_flags |= kFlagActive;
    if (m_flags & kFlagAttenuation)
    {
        file.ReadFloat(m_attenuationLinear).ReadFloat(m_attenuationQuadratic);
        // Versions 24 to 51 hold only the linear and quadratic values, so the threshold keeps its
        // current value.
        if (recordVersion >= kFirstVersionWithThreshold)
            file.ReadFloat(m_attenuationThreshold);
    }
    file.EndReadSection();
    return !file.HasOverrun();
}

bool ObjectLightAttributes::Save(File& file)
{
    // Dynamic lights are saved without attenuation. The flag is cleared on the light itself, not
    // just in the record, and before the flags are written, so that the record's flags match its
    // contents.
    if (m_flags & kFlagDynamic)
        m_flags &= ~static_cast<uint32_t>(kFlagAttenuation);
    bool result = file.BeginWriteSection();
    file.WriteUInt16(m_kind).WriteUInt16(m_clipMask).WriteColor(m_color).WriteUInt32(m_flags);
    if (m_flags & kFlagAttenuation)
        file.WriteFloat(m_attenuationLinear).WriteFloat(m_attenuationQuadratic).WriteFloat(m_attenuationThreshold);
    return file.EndWriteSection() && result;
}

bool ObjectLightAttributes::Copy(const Object& source)
{
    const auto* other = static_cast<const ObjectLightAttributes*>(source.GetAttributes(Object::kTypeLight));
    if (!other || other == this)
        return true;
    m_kind = other->m_kind;
    m_clipMask = other->m_clipMask;
    m_range = other->m_range;
    m_flags = other->m_flags;
    m_color = other->m_color;
    for (int i = 0; i < 4; ++i)
        m_shadowClip[i] = other->m_shadowClip[i];
    m_attenuationLinear = other->m_attenuationLinear;
    m_attenuationQuadratic = other->m_attenuationQuadratic;
    m_attenuationThreshold = other->m_attenuationThreshold;
    return true;
}

float ObjectLightAttributes::ComputeGlobalRange() const
{
    float range = m_range;
    // Multiplies in the mean scale of the owner and of each ancestor. A range of 10 with an owner
    // scaled (1, 2, 3) under a parent scaled (0.5, 0.5, 0.5) gives 10 * 2 * 0.5 = 10. Without an
    // owner the range is returned unscaled.
    for (const Object* object = GetOwner(); object; object = object->GetParent())
        range *= MeanOwnScale(*object);
    return range;
}

bool ObjectLightAttributes::GetBoundingBox(Box& box)
{
    const Object* owner = GetOwner();
    // Only a point light with an owner has bounds here; otherwise the box is zeroed and false
    // tells the caller not to use it.
    if (m_kind != kKindPoint || !owner)
    {
        box = Box(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
        return false;
    }
    Vector3 position;
    owner->GetTransform().GetGlobalTranslation(position);
    const float reach = ComputeGlobalRange();
    // The box is the cube around the light's sphere of reach: a reach of 2 at (5, 0, 0) spans (3,
    // -2, -2) to (7, 2, 2).
    const Vector3 extent(reach, reach, reach);
    box = Box(position - extent, position + extent);
    return true;
}

} // namespace EngineCore
} // namespace Orrery
