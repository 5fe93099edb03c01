/*
 * Maintains a projection matrix built from the lens values and a world-space frustum built from
 * that matrix and the owner's inverse global matrix. A lens change through a setter rebuilds both
 * and marks the owner's bounding volumes stale; a move of the owner needs only the frustum.
 * GetBoundingBox works from the stored frustum planes, so they must be current when it is called.
 * The map and its type change together through SetMap and ClearMap, which also keep the reference
 * count balanced. Load and Save share one field order, with the clip mask last.
 */
#include "ObjectProjectorAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Orrery {
namespace EngineCore {

namespace {
// Indexed by MapType, so the entries must stay in the order of that enum and match kMapTypeCount.
const uint32_t kMapResourceTypes[ObjectProjectorAttributes::kMapTypeCount] = {
    kResourceTypeNone, kResourceTypeTexture, kResourceTypeTextureClip,
    kResourceTypeRenderMap, kResourceTypeMovie, kResourceTypePixelMap};
} // namespace

ObjectProjectorAttributes::ObjectProjectorAttributes()
{
    // Six identical planes meet in no point, so until the first frustum update the bounding box
    // collapses onto the owner's position.
    for (Plane& plane : m_frustum.planes)
        plane = Plane(0.0f, 1.0f, 0.0f, 0.0f);
}

ObjectProjectorAttributes::~ObjectProjectorAttributes() { ClearMap(); }

uint32_t ObjectProjectorAttributes::GetMapResourceType(uint8_t mapType)
{
    // The type can come straight from a file, so the range test guards the table: 5 is the last
    // valid index, and 6 or more gives kResourceTypeNone.
    return mapType < kMapTypeCount ? kMapResourceTypes[mapType] : kResourceTypeNone;
}

void ObjectProjectorAttributes::SetMap(Resource* map, uint8_t mapType)
{
    // The comparison looks at the pointer alone: passing the current map with another type leaves
    // the stored type as it was.
    if (map == m_map)
        return;
    ClearMap();
    if (!map)
        return;
    // The projector takes its own reference here; the caller keeps its own and still has to
    // release it.
    map->AddRef();
    m_map = map;
    m_mapType = mapType;
}

void ObjectProjectorAttributes::ClearMap()
{
    if (m_map)
        m_map->Release();
    m_map = nullptr;
    // The type is reset with the pointer, so a null map always goes with kMapTypeNone, which Save
    // and the resource search rely on.
    m_mapType = kMapTypeNone;
}

void ObjectProjectorAttributes::OnGeometryChanged()
{
    // The frustum is rebuilt before the volumes are marked stale, because the owner's next
    // bounding query reads its planes.
    UpdateProjection();
    if (Object* owner = GetOwner())
        owner->InvalidateBoundingVolumesInternal(true, false);
}

void ObjectProjectorAttributes::SetMinClipDistance(float distance)
{
    // A distance of 0 or below becomes 0.001, which keeps the near plane in front of the
    // projector.
    m_nearClipDistance = distance < kMinClipDistance ? kMinClipDistance : distance;
    OnGeometryChanged();
}

void ObjectProjectorAttributes::SetMaxClipDistance(float distance)
{
    m_farClipDistance = distance;
    OnGeometryChanged();
}

void ObjectProjectorAttributes::SetFieldOfView(float radians)
{
    m_fieldOfView = radians < kMinFieldOfView ? kMinFieldOfView : (radians > kMaxFieldOfView ? kMaxFieldOfView : radians);
    OnGeometryChanged();
}

void ObjectProjectorAttributes::UpdateProjection()
{
    // SetFlags only stores the bits, so a switch between the two projections takes effect at the
    // next call of this method.
    if (m_flags & kFlagOrthographic)
    {
        // Half the view height; the width follows from the aspect ratio. A size of 2 with aspect
        // 1.5 gives h = 1, so x runs from -1.5 to 1.5 and y from -1 to 1.
        const float h = m_orthographicSize * 0.5f;
        Matrix44::CreateOrthographicProjection(m_projection, Vector2(-h * m_aspectRatio, -h),
                                               Vector2(h * m_aspectRatio, h), m_nearClipDistance, m_farClipDistance,
                                               false);
    }
    else
    {
        // The aspect ratio scales the angle itself, not its tangent: a field of view of 0.5 with
        // aspect 2 passes 1.0 as the first angle.
        Matrix44::CreatePerspectiveProjection(m_projection, m_aspectRatio * m_fieldOfView, m_fieldOfView,
                                              m_nearClipDistance, m_farClipDistance, false);
    }
    UpdateFrustum();
}

void ObjectProjectorAttributes::UpdateFrustum()
{
    Matrix44 view;
    if (Object* owner = GetOwner())
    {
        // The transform is brought up to date first, so that the inverse matrix read next reflects
        // the owner's latest placement.
        owner->GetTransform().Update();
        view = owner->GetTransform().GetInverseGlobalMatrix();
    }
    Frustum::ComputeFromViewProjection(m_frustum, view, m_projection);
}

// Placement does not enter the projection matrix, so rebuilding the frustum is enough here.
void ObjectProjectorAttributes::OnObjectUpdate() { UpdateFrustum(); }

void ObjectProjectorAttributes::OnObjectChanged()
{
    if (GetOwner())
        UpdateProjection();
}

bool ObjectProjectorAttributes::GetBoundingBox(Box& box)
{
    // A corner whose planes meet in no point stays at the owner's position,
    // so a degenerate frustum still gives a defined box.
    Vector3 origin;
    if (const Object* owner = GetOwner())
        owner->GetTransform().GetGlobalTranslation(origin);
    const Plane* p = m_frustum.planes;
    const Plane* depth[2] = {&p[Frustum::kPlaneFar], &p[Frustum::kPlaneNear]};
    const Plane* sides[2] = {&p[Frustum::kPlaneRight], &p[Frustum::kPlaneLeft]};
    const Plane* heights[2] = {&p[Frustum::kPlaneBottom], &p[Frustum::kPlaneTop]};
    for (int i = 0; i < 8; ++i)
    {
        Vector3 corner = origin;
        // Each bit of i picks one plane of a pair, and three planes meet in a corner. For i = 5
        // (binary 101) these are near, right and top.
        depth[i & 1]->ComputeIntersectionPoint(*sides[(i >> 1) & 1], *heights[(i >> 2) & 1], corner);
        if (i == 0)
            box = Box(corner, corner);
        else
            box.Extend(Box(corner, corner));
    }
    return true;
}

bool ObjectProjectorAttributes::Copy(const Object& source)
{
    const auto* other = static_cast<const ObjectProjectorAttributes*>(source.GetAttributes(Object::kTypeProjector));
    if (!other || other == this)
        return true;
    m_nearClipDistance = other->m_nearClipDistance;
    m_farClipDistance = other->m_farClipDistance;
    m_aspectRatio = other->m_aspectRatio;
    m_fieldOfView = other->m_fieldOfView;
    m_orthographicSize = other->m_orthographicSize;
    m_color = other->m_color;
    m_extraByte = other->m_extraByte;
    m_flags = other->m_flags;
    // Matrix and frustum are taken as they are, without a rebuild. The frustum planes are in world
    // space, so the target's own placement enters at its next frustum update.
    m_projection = other->m_projection;
    m_frustum = other->m_frustum;
    m_clipMask = other->m_clipMask;
    if (other->m_map)
        SetMap(other->m_map, other->m_mapType);
    else
        ClearMap();
    return true;
}

bool ObjectProjectorAttributes::SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly, bool)
{
    const uint32_t mapResourceType = GetMapResourceType(m_mapType);
    if (!m_map || mapResourceType == kResourceTypeNone || (type != mapResourceType && type != kResourceTypeAll))
        return false;
    bool added = false;
    // With modifiedOnly an unmodified map is not listed itself, but the resources it refers to are
    // still searched below.
    if (!modifiedOnly || m_map->IsModified())
        added = AddUniqueResourceRef(out, static_cast<uint8_t>(mapResourceType), m_map->GetName());
    // Kept in its own variable so that the call runs even when the map was already added; inside
    // the || it would be skipped.
    const bool referenced = m_map->GetReferencedResources(type, out, modifiedOnly);
    return added || referenced;
}

bool ObjectProjectorAttributes::Load(File& file, uint8_t recordVersion)
{
    // Must return before the section is opened, since these records hold none and the read would
    // consume data that follows.
    if (recordVersion <= kRecordVersionWithoutSection)
        return true;
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    ClearMap();
    uint8_t mapType = kMapTypeNone;
    String name;
    file.ReadUInt32(m_flags);
    file.ReadFloat(m_nearClipDistance).ReadFloat(m_farClipDistance).ReadFloat(m_aspectRatio);
    file.ReadFloat(m_fieldOfView).ReadFloat(m_orthographicSize);
    // The type goes into a local first. m_mapType changes only once the resource is found, so a
    // record naming a map that cannot be obtained ends with no map and kMapTypeNone.
    file.ReadColor(m_color).ReadUInt8(m_extraByte).ReadUInt8(mapType).ReadString(name);
    const uint32_t resourceType = GetMapResourceType(mapType);
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (!name.IsEmpty() && resourceType != kResourceTypeNone && factory && !file.HasOverrun())
    {
        String path(Kernel::GetInstance()->GetResourceLoadingPath());
        path += name;
        if (Resource* map = factory->GetResource(resourceType, path, String(), false))
        {
            SetMap(map, mapType);
            // SetMap has added the projector's own reference, so the one obtained from the factory
            // is given back.
            map->Release();
        }
    }
    // Version 46 leaves the current mask untouched; version 47 reads it.
    if (recordVersion > kRecordVersionWithoutClipMask)
        file.ReadUInt16(m_clipMask);
    // One rebuild after all the lens values are in, instead of one per setter.
    UpdateProjection();
    file.EndReadSection();
    return true;
}

bool ObjectProjectorAttributes::Save(File& file)
{
    if (!file.BeginWriteSection())
    {
        file.EndWriteSection();
        return false;
    }
    // A map is written by name only, and an empty name tells Load that there is none to fetch.
    const bool named = m_map && GetMapResourceType(m_mapType) != kResourceTypeNone;
    file.WriteUInt32(m_flags);
    file.WriteFloat(m_nearClipDistance).WriteFloat(m_farClipDistance).WriteFloat(m_aspectRatio);
    file.WriteFloat(m_fieldOfView).WriteFloat(m_orthographicSize);
    file.WriteColor(m_color).WriteUInt8(m_extraByte).WriteUInt8(m_mapType);
    file.WriteString(named ? m_map->GetName() : String());
    // Written without a version test, so the record around this section has to carry a version
    // above 46.
    file.WriteUInt16(m_clipMask);
    file.EndWriteSection();
    return true;
}

} // namespace EngineCore
} // namespace Orrery
