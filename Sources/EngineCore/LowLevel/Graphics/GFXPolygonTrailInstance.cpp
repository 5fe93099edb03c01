#include "GFXPolygonTrailInstance.h"

#include "GFXPolygonTrail.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const uint8_t kTrailRecordTag = 1;
} // namespace

GFXPolygonTrailInstance::GFXPolygonTrailInstance(Transform* transform) : m_transform(transform) {}

GFXPolygonTrailInstance::~GFXPolygonTrailInstance()
{
    ReplaceReference(m_trail, nullptr);
    FreePoints();
}

void GFXPolygonTrailInstance::SetPolygonTrail(GFXPolygonTrail* trail) { ReplaceReference(m_trail, trail); }

bool GFXPolygonTrailInstance::RunOneFrame(float) { return m_count != 0; }

void GFXPolygonTrailInstance::Reset() { m_count = m_start = 0; }

bool GFXPolygonTrailInstance::Load(File& file)
{
    if (!file.BeginReadSection())
        return false;
    uint8_t tag = 0;
    String name;
    Vector3 a, b;
    file.ReadUInt8(tag).ReadString(name).ReadVector3(a).ReadVector3(b);
    const bool complete = !file.HasOverrun();
    file.EndReadSection();
    if (!complete)
        return false;
    SetEdgePoints(a, b);
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (name.IsEmpty() || !factory)
        return false;
    String path(Kernel::GetInstance()->GetResourceLoadingPath());
    path += name;
    GFXPolygonTrail* trail =
        static_cast<GFXPolygonTrail*>(factory->GetResource(kResourceTypePolygonTrail, path, String(), false));
    if (!trail)
        return false;
    SetPolygonTrail(trail);
    trail->Release();
    return true;
}

bool GFXPolygonTrailInstance::Save(File& file) const
{
    file.BeginWriteSection();
    file.WriteUInt8(kTrailRecordTag);
    file.WriteString(m_trail ? m_trail->GetName() : String());
    file.WriteVector3(m_edgePointA).WriteVector3(m_edgePointB);
    return file.EndWriteSection();
}

bool GFXPolygonTrailInstance::GetReferencedResources(uint32_t typeFilter, ResourceRefList& list,
                                                     bool modifiedOnly) const
{
    if (!m_trail)
        return false;
    bool added = false;
    if ((typeFilter == kResourceTypePolygonTrail || typeFilter == kResourceTypeAll) &&
        (!modifiedOnly || m_trail->IsModified()))
        added = AddUniqueResourceRef(list, kResourceTypePolygonTrail, m_trail->GetName());
    added = m_trail->GetReferencedResources(typeFilter, list, modifiedOnly) || added;
    return added;
}

void GFXPolygonTrailInstance::FreePoints()
{
    if (m_points)
        Memory::Free(m_points, static_cast<uint32_t>(sizeof(TrailPoint)) * m_capacity);
    m_points = nullptr;
    m_capacity = m_count = m_start = 0;
}

bool GFXPolygonTrailInstance::SetCapacity(uint16_t capacity)
{
    TrailPoint* points = nullptr;
    if (capacity)
    {
        const uint32_t bytes = static_cast<uint32_t>(sizeof(TrailPoint)) * capacity;
        points = static_cast<TrailPoint*>(LUMO_ALLOC(bytes, kMemCategoryTrails));
        if (!points)
            return false;
        std::memset(static_cast<void*>(points), 0, bytes);
    }
    FreePoints();
    m_points = points;
    m_capacity = capacity;
    return true;
}

void GFXPolygonTrailInstance::AddPoint(const Vector3& a, const Vector3& b, float age)
{
    if (!m_capacity)
        return;
    const uint16_t index = static_cast<uint16_t>((static_cast<uint32_t>(m_start) + m_count) % m_capacity);
    if (m_count < m_capacity)
        ++m_count;
    else
        m_start = static_cast<uint16_t>((m_start + 1u) % m_capacity);
    TrailPoint& point = m_points[index];
    point.breakFlag = 0;
    point.age = age;
    point.pointA = a;
    point.pointB = b;
}

void GFXPolygonTrailInstance::SetLiveRange(uint16_t start, uint16_t count)
{
    m_start = m_capacity ? static_cast<uint16_t>(start % m_capacity) : 0;
    m_count = count < m_capacity ? count : m_capacity;
}

void GFXPolygonTrailInstance::Pause()
{
    m_flags |= kFlagPaused;
    if (m_count)
        m_points[(static_cast<uint32_t>(m_start) + m_count - 1) % m_capacity].breakFlag = 1;
}

void GFXPolygonTrailInstance::SetOpacity(float opacity)
{
    m_opacity = opacity > 1.0f ? 1.0f : (opacity > 0.0f ? opacity : 0.0f);
}

} // namespace EngineCore
} // namespace Orrery
