/*
 * Records the path of two edge points as a ring of point pairs and keeps a box around it.
 * RunOneFrame drives the work: it matches the ring to the trail's size, carries out a requested
 * reset, records, ages the pairs and then eases the box. The live pairs are described by m_start
 * and m_count, with indices taken modulo m_capacity, so code that touches them must first know
 * that the ring exists. Stop and SetTrail only empty the ring and raise flags; the next frame that
 * has a ring does the rest of the reset.
 */
#include "GFXPolygonTrailInstance.h"

#include "GFXPolygonTrail.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Transform.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// First byte of the record Save writes; Load reads it to get to the trail name.
const uint8_t kTrailRecordTag = 1;
// Pairs sampled for the box besides the oldest.
const uint32_t kTrailBoxSamples = 16;

// Joins two single-point boxes, so neither edge point has to be the smaller corner.
Box TrailPairBox(const Vector3& a, const Vector3& b)
{
    Box box(a, a);
    box.Extend(Box(b, b));
    return box;
}

float TrailEase(float from, float to, float factor) { return from + (to - from) * factor; }
} // namespace

GFXPolygonTrailInstance::GFXPolygonTrailInstance(Transform* transform) : m_transform(transform) {}

GFXPolygonTrailInstance::~GFXPolygonTrailInstance()
{
    SetTrail(nullptr);
    FreePoints();
}

void GFXPolygonTrailInstance::SetTrail(GFXPolygonTrail* trail)
{
    // Setting the same trail again neither pauses the instance nor empties its ring.
    if (trail == m_trail)
        return;
    ReplaceReference(m_trail, trail);
    if (trail && !(trail->GetFlags() & GFXPolygonTrail::kFlagAutomaticStart))
    {
        m_flags |= kFlagPaused | kFlagResetRequested;
        m_count = 0;
    }
}

void GFXPolygonTrailInstance::Stop()
{
    m_flags |= kFlagPaused | kFlagResetRequested;
    m_count = 0;
}

bool GFXPolygonTrailInstance::RunOneFrame(float timeStep)
{
    if (!m_trail)
    {
        FreePoints();
        return false;
    }
    const uint16_t maxPoints = m_trail->GetMaxPoints();
    // A ring of another size cannot be reused, because the indices wrap at the old capacity. Its
    // pairs are dropped and the block below makes a new ring; if that allocation fails, the next
    // frame tries again.
    if (m_capacity != maxPoints)
        FreePoints();
    if (!m_points)
    {
        // A trail of no points gets no ring: nothing is recorded, the box stays.
        if (!maxPoints || !SetCapacity(maxPoints))
            return false;
        Reset();
    }
    if (m_flags & kFlagResetRequested)
        Reset();
    if (!(m_flags & kFlagPaused))
        Record(timeStep);
    // Ageing also runs while paused, so a paused ribbon still fades from its tail. It comes after
    // Record, so a pair laid in this frame already ages by this time step.
    AgePoints(timeStep);
    if (!m_count)
        return false;
    if (!(m_flags & kFlagPaused))
    {
        // The head follows the object between two recordings.
        TrailPoint& newest = m_points[(static_cast<uint32_t>(m_start) + m_count - 1) % m_capacity];
        // After Pause and Start the newest pair is still the break. It stays where the pause left
        // it until Record lays another pair; moving it would drag the end of the old ribbon along.
        if (!newest.breakFlag)
            GlobalEdgePoints(newest.pointA, newest.pointB);
    }
    // The time step serves as the easing factor: at 0.02 a box side at 0 with a new target of 10
    // moves to 0.2.
    UpdateBoundingBox(timeStep);
    return true;
}

void GFXPolygonTrailInstance::Reset()
{
    m_emissionAccumulator = 0.0f;
    m_count = m_start = 0;
    // Needs the count already at zero, so that the box is taken from the edge points; factor 1
    // replaces the old box without easing.
    UpdateBoundingBox(1.0f);
    m_flags &= ~kFlagResetRequested;
}

void GFXPolygonTrailInstance::Record(float timeStep)
{
    m_emissionAccumulator += timeStep;
    // Exceeding, not reaching, the interval lays the next pair.
    if (!(m_emissionAccumulator > m_trail->GetEmissionInterval()) || !m_capacity)
        return;
    // The excess is dropped rather than carried over, so pairs are spaced by whole frames. With an
    // interval of 0.1 and steps of 0.04, the sum reaches 0.12 in the third frame and a pair is
    // laid every 0.12 seconds.
    m_emissionAccumulator = 0.0f;
    Vector3 a, b;
    GlobalEdgePoints(a, b);
    AddPoint(a, b);
}

void GFXPolygonTrailInstance::AgePoints(float timeStep)
{
    const float life = m_trail->GetPointLife();
    // Start and count are copied because the loop changes both members while it walks the pairs.
    const uint32_t oldest = m_start;
    const uint16_t live = m_count;
    for (uint16_t k = 0; k < live; ++k)
    {
        TrailPoint& point = m_points[(oldest + k) % m_capacity];
        point.age += timeStep;
        // Each expired pair takes one off the tail, which relies on the oldest pairs lying first.
        // With capacity 32, start 30 and four live pairs of which two expire, start goes to 31 and
        // then 0, and two pairs remain. An age equal to the life still counts as live.
        if (point.age > life && m_count)
        {
            --m_count;
            m_start = static_cast<uint16_t>((m_start + 1u) % m_capacity);
        }
    }
}

void GFXPolygonTrailInstance::GlobalEdgePoints(Vector3& a, Vector3& b) const
{
    a = m_edgePointA;
    b = m_edgePointB;
    // Without a transform the edge points are used as global positions.
    if (m_transform)
    {
        m_transform->LocalToGlobal(a, true, true, true, true);
        m_transform->LocalToGlobal(b, true, true, true, true);
    }
}

void GFXPolygonTrailInstance::UpdateBoundingBox(float factor)
{
    Box box;
    if (!m_count || !m_points)
    {
        Vector3 a, b;
        GlobalEdgePoints(a, b);
        box = TrailPairBox(a, b);
    }
    else
    {
        const TrailPoint& oldest = m_points[m_start];
        box = Box(oldest.pointA, oldest.pointA);
        const float span = static_cast<float>(m_count) - 2.0f;
        for (uint32_t i = 0; i < kTrailBoxSamples; ++i)
        {
            uint32_t k = 1;
            // With ten pairs the span is 8, so a random 0.5 picks k = 5. With two pairs the span
            // is 0 and k stays 1. A single pair gives a negative span, hence the cast through a
            // signed integer before the unsigned one.
            if (std::fabs(span) >= 1e-6f)
                k = 1u + static_cast<uint32_t>(static_cast<int32_t>(Math::RandomFloat() * span));
            // A single pair has no second one to sample: past it lie dead slots.
            if (k >= m_count)
                k = m_count - 1u;
            const TrailPoint& sample = m_points[(m_start + k) % m_capacity];
            box.Extend(TrailPairBox(sample.pointA, sample.pointB));
        }
    }
    Box& old = m_boundingBox;
    old.min = Vector3(TrailEase(old.min.x, box.min.x, factor), TrailEase(old.min.y, box.min.y, factor),
                      TrailEase(old.min.z, box.min.z, factor));
    old.max = Vector3(TrailEase(old.max.x, box.max.x, factor), TrailEase(old.max.y, box.max.y, factor),
                      TrailEase(old.max.z, box.max.z, factor));
}

bool GFXPolygonTrailInstance::Load(File& file)
{
    if (!file.BeginReadSection())
        return false;
    uint8_t tag = 0;
    String name;
    Vector3 a, b;
    file.ReadUInt8(tag).ReadString(name).ReadVector3(a).ReadVector3(b);
    const bool complete = !file.HasOverrun();
    // The section is closed on the failing path too; the overrun is noted before that.
    file.EndReadSection();
    if (!complete)
        return false;
    // Set before the trail is looked up, so the edge points are taken over even when Load returns
    // false for lack of a trail.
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
    SetTrail(trail);
    // SetTrail holds its own reference, or already held one if the trail is unchanged, so the one
    // from GetResource is given back either way.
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
    // The call stands left of the operator so that it runs even when the trail itself was added.
    // An unmodified trail can still contribute a modified texture.
    added = m_trail->GetReferencedResources(typeFilter, list, modifiedOnly) || added;
    return added;
}

void GFXPolygonTrailInstance::FreePoints()
{
    // The size passed to Free comes from m_capacity, so it must be computed before the capacity is
    // cleared.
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
    // Only now is the old ring given up, since the allocation can no longer fail. FreePoints
    // clears the capacity and range, so the new values must be set after it.
    FreePoints();
    m_points = points;
    m_capacity = capacity;
    return true;
}

void GFXPolygonTrailInstance::AddPoint(const Vector3& a, const Vector3& b, float age)
{
    if (!m_capacity)
        return;
    // With capacity 32, start 30 and count 5 the pair goes to index 3. In a full ring this index
    // equals start, the oldest pair, which is why start then moves on.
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
    // The test for a ring also keeps the modulo from dividing by zero.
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
    // Both comparisons are false for NaN, which therefore ends at 0.
    m_opacity = opacity > 1.0f ? 1.0f : (opacity > 0.0f ? opacity : 0.0f);
}

} // namespace EngineCore
} // namespace Orrery
