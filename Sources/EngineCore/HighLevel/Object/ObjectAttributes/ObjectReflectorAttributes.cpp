/*
 * Holds the settings and the two render maps of a planar reflector and derives its plane and world
 * box from the owner's transform on each call, so nothing geometric is cached or needs refreshing.
 * Every change of a map slot, from loading, copying or destruction, goes through the two setters,
 * which keep the reference counts right. Load accepts several record layouts, chosen by version,
 * while Save writes just the newest one. Some values travel only by Copy and are absent from the
 * record.
 */
#include "ObjectReflectorAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/ResourceRef.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

ObjectReflectorAttributes::~ObjectReflectorAttributes()
{
    // Setting null gives up the reference each slot holds.
    SetReflectionRenderMap(nullptr);
    SetRefractionRenderMap(nullptr);
}

void ObjectReflectorAttributes::SetReflectionRenderMap(GFXRenderMap* map) { ReplaceReference(m_reflectionMap, map); }

void ObjectReflectorAttributes::SetRefractionRenderMap(GFXRenderMap* map) { ReplaceReference(m_refractionMap, map); }

void ObjectReflectorAttributes::ComputeReflectionPlane(Plane& out) const
{
    Vector3 normal, position;
    if (const Object* owner = GetOwner())
    {
        const Transform& transform = owner->GetTransform();
        transform.GetZAxis(normal, kSpaceGlobal);
        transform.GetGlobalTranslation(position);
    }
    // The surface faces the owner's negative Z axis. With the axis (0, 0, 2) and the position (0,
    // 0, 5) the normal becomes (0, 0, -1) and d = 5, so the world origin lies in front, since 0 +
    // 5 > 0.
    normal = -normal;
    const float squared = normal.Dot(normal);
    // Tested on the squared length, so axes shorter than about 0.00001 count as having no
    // direction, and the division never meets zero.
    if (squared > 1e-10f)
        normal = normal * (1.0f / std::sqrt(squared));
    else
        normal = Vector3(0.0f, 0.0f, 0.0f);
    out = Plane(normal.x, normal.y, normal.z, -normal.Dot(position));
}

bool ObjectReflectorAttributes::GetBoundingBox(Box& box)
{
    const Object* owner = GetOwner();
    if (!owner)
    {
        // Without an owner there is no placement to use, yet the result is still true, so callers
        // cannot detect this case from the return value.
        box = Box(Vector3(), Vector3());
        return true;
    }
    const Transform& transform = owner->GetTransform();
    const Vector3& scale = transform.GetScale();
    for (int i = 0; i < 4; ++i)
    {
        // Bit 0 of i picks the sign of x and bit 1 the sign of y. With a scale of (2, 3), i = 2
        // gives (-2, 3, 0). Four corners are enough because the surface has no depth.
        Vector3 corner((i & 1) ? scale.x : -scale.x, (i & 2) ? scale.y : -scale.y, 0.0f);
        transform.LocalToGlobal(corner, true, true, true, true);
        if (i == 0)
            box = Box(corner, corner);
        else
            box.Extend(Box(corner, corner));
    }
    return true;
}

bool ObjectReflectorAttributes::Copy(const Object& source)
{
    const auto* other = static_cast<const ObjectReflectorAttributes*>(source.GetAttributes(Object::kTypeReflector));
    // A source without a reflector changes nothing and still counts as success.
    if (!other || other == this)
        return true;
    // Both objects end up sharing the same render maps, each with its own reference; the maps are
    // not duplicated.
    SetReflectionRenderMap(other->m_reflectionMap);
    SetRefractionRenderMap(other->m_refractionMap);
    // Only the low four bits are replaced. A target of 0x13 and a source of 0x2C give 0x10 | 0xC =
    // 0x1C.
    m_flags = (m_flags & ~static_cast<uint32_t>(kFlagsCopied)) | (other->m_flags & kFlagsCopied);
    m_reflectionViewDistance = other->m_reflectionViewDistance;
    m_refractionViewDistance = other->m_refractionViewDistance;
    m_reflectionClipOffset = other->m_reflectionClipOffset;
    m_refractionClipOffset = other->m_refractionClipOffset;
    m_reflectionBackgroundColor = other->m_reflectionBackgroundColor;
    m_refractionBackgroundColor = other->m_refractionBackgroundColor;
    m_reflectionFogColor = other->m_reflectionFogColor;
    m_refractionFogColor = other->m_refractionFogColor;
    m_reflectionFogDensity = other->m_reflectionFogDensity;
    m_refractionFogDensity = other->m_refractionFogDensity;
    m_reflectionHeightFogLevel = other->m_reflectionHeightFogLevel;
    m_refractionHeightFogLevel = other->m_refractionHeightFogLevel;
    for (int i = 0; i < 4; ++i)
        m_carried[i] = other->m_carried[i];
    return true;
}

bool ObjectReflectorAttributes::SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly,
                                                          bool)
{
    // Render maps are the only resources held here, so a search for another type ends at once.
    if (type != kResourceTypeRenderMap && type != kResourceTypeAll)
        return false;
    bool added = false;
    for (const GFXRenderMap* map : {m_reflectionMap, m_refractionMap})
    {
        // Either slot may be empty. The |= below does not short-circuit, so the second map is
        // looked at even when the first was added.
        if (map && (!modifiedOnly || map->IsModified()))
            added |= AddUniqueResourceRef(out, kResourceTypeRenderMap, map->GetName());
    }
    return added;
}

void ObjectReflectorAttributes::LoadMap(const String& name, bool reflection)
{
    GFXRenderMap* map = LoadRenderMap(name);
    // When no map is obtained, the slot keeps what it held before.
    if (!map)
        return;
    if (reflection)
        SetReflectionRenderMap(map);
    else
        SetRefractionRenderMap(map);
    // The setter took its own reference, so the one from loading is dropped; without this the map
    // would never be freed.
    map->Release();
}

bool ObjectReflectorAttributes::Load(File& file, uint8_t recordVersion)
{
    // Has to stay in scope until the last read, as the fields below belong to this section.
    FileReadSection section(file);
    if (!section.IsOpened())
        return false;
    file.ReadFloat(m_reflectionViewDistance);
    // The version tests follow the order of the fields in the file, not the order of the versions.
    // A version 30 record holds one view distance and then the two names, with neither colours nor
    // flags.
    if (recordVersion >= kRecordVersionWithPassColors)
    {
        file.ReadFloat(m_refractionViewDistance);
        file.ReadColor(m_reflectionBackgroundColor).ReadColor(m_refractionBackgroundColor);
        file.ReadColor(m_reflectionFogColor).ReadColor(m_refractionFogColor);
        file.ReadFloat(m_reflectionFogDensity).ReadFloat(m_refractionFogDensity);
    }
    else
    {
        // Older records store a single distance, which serves both passes; colours and fog
        // densities keep their current values.
        m_refractionViewDistance = m_reflectionViewDistance;
    }
    String reflectionName, refractionName;
    file.ReadString(reflectionName);
    // Below version 28 the name stays empty.
    if (recordVersion >= kRecordVersionWithRefractionMap)
        file.ReadString(refractionName);
    if (recordVersion >= kRecordVersionWithFlags)
    {
        file.ReadUInt32(m_flags);
        file.ReadFloat(m_reflectionHeightFogLevel).ReadFloat(m_refractionHeightFogLevel);
    }
    // Maps are fetched only after the whole record has been read without an overrun, so a name
    // from a cut record is never looked up.
    if (!file.HasOverrun())
    {
        LoadMap(reflectionName, true);
        LoadMap(refractionName, false);
    }
    return true;
}

bool ObjectReflectorAttributes::Save(File& file)
{
    if (!file.BeginWriteSection())
    {
        file.EndWriteSection();
        return false;
    }
    // No version tests here: the layout matches what Load expects from version 34 on, and a new
    // field needs a version constant and a matching branch there.
    file.WriteFloat(m_reflectionViewDistance).WriteFloat(m_refractionViewDistance);
    file.WriteColor(m_reflectionBackgroundColor).WriteColor(m_refractionBackgroundColor);
    file.WriteColor(m_reflectionFogColor).WriteColor(m_refractionFogColor);
    file.WriteFloat(m_reflectionFogDensity).WriteFloat(m_refractionFogDensity);
    // An empty slot is written as an empty name, which keeps the fields after it in place.
    file.WriteString(m_reflectionMap ? m_reflectionMap->GetName() : String());
    file.WriteString(m_refractionMap ? m_refractionMap->GetName() : String());
    file.WriteUInt32(m_flags);
    file.WriteFloat(m_reflectionHeightFogLevel).WriteFloat(m_refractionHeightFogLevel);
    file.EndWriteSection();
    return true;
}

} // namespace EngineCore
} // namespace Orrery
