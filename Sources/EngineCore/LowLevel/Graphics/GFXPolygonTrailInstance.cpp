#include "GFXPolygonTrailInstance.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

GFXPolygonTrailInstance::~GFXPolygonTrailInstance()
{
    SetTrail(nullptr);
    FreePoints();
}

void GFXPolygonTrailInstance::SetTrail(GFXPolygonTrail* trail) { ReplaceReference(m_trail, trail); }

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
