// One ribbon of a polygon trail attached to a scene object, between two edge
// points of the object: a ring of point pairs, the two ends of the ribbon's
// cross-section at one moment, oldest first. Graphics resource layer;
// created, stepped and destroyed by the owning object's sfx attributes, drawn
// by the device.
//
// The recording and ageing that follow the object are not built yet (the
// trail resource reads no content): the instance keeps its resource, edge
// points, record and ring, and callers fill the ring themselves. Main thread
// only.
#pragma once

#include "GFXRenderable.h"

#include "EngineCore/Kernel/ResourceRef.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class GFXPolygonTrail;
class Transform;

class GFXPolygonTrailInstance : public GFXRenderable
{
public:
    enum StateFlag : uint32_t
    {
        kFlagPaused = 0x2
    };

    struct TrailPoint
    {
        uint8_t breakFlag; // 1: the ribbon is not joined to the next pair
        float age;         // seconds since the pair was laid
        Vector3 pointA;    // global space
        Vector3 pointB;
    };

    // transform: the owning object's (not owned; null for none).
    explicit GFXPolygonTrailInstance(Transform* transform = nullptr);
    // Releases the trail and frees the ring.
    ~GFXPolygonTrailInstance() override;

    // Retains the new trail and releases the old one.
    void SetPolygonTrail(GFXPolygonTrail* trail);
    GFXPolygonTrail* GetPolygonTrail() const { return m_trail; }

    // Advances the ribbon; true while it has live points.
    bool RunOneFrame(float timeStep);
    // Drops every point.
    void Reset();

    // The sfx attributes' object-file record: a section with a byte, the
    // trail name and the two edge points. Load is true only when a trail
    // was found and set.
    bool Load(File& file);
    bool Save(File& file) const;
    bool GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const;

    // An empty ring of capacity pairs in place of the old one. False, with
    // the old ring kept, when memory runs out.
    bool SetCapacity(uint16_t capacity);
    // The pair goes to ring index (start + count) mod capacity; once the ring
    // is full it replaces the oldest, which moves start on. Nothing without
    // a ring.
    void AddPoint(const Vector3& a, const Vector3& b, float age = 0.0f);
    // The live pairs start at index start and run count pairs on, wrapping;
    // both are kept within the ring.
    void SetLiveRange(uint16_t start, uint16_t count);

    void Start() { m_flags &= ~kFlagPaused; }
    // Marks the newest pair as a break, so that the ribbon recorded after
    // the pause is not joined to it.
    void Pause();
    // Kept within 0..1 (NaN counts as 0).
    void SetOpacity(float opacity);
    float GetOpacity() const { return m_opacity; }

    const TrailPoint* GetPoints() const { return m_points; }
    TrailPoint* GetPoints() { return m_points; }
    uint16_t GetCapacity() const { return m_capacity; }
    uint16_t GetPointCount() const { return m_count; }
    uint16_t GetStart() const { return m_start; }
    uint32_t GetFlags() const { return m_flags; }

    // The global box around the live points.
    const Box& GetBoundingBox() const { return m_boundingBox; }
    // The edge points in the owner's space.
    const Vector3& GetEdgePointA() const { return m_edgePointA; }
    const Vector3& GetEdgePointB() const { return m_edgePointB; }
    void SetEdgePoints(const Vector3& a, const Vector3& b)
    {
        m_edgePointA = a;
        m_edgePointB = b;
    }
    Transform* GetTransform() const { return m_transform; }
    void SetTransform(Transform* transform) { m_transform = transform; }

private:
    void FreePoints();

    uint32_t m_flags = 0;
    GFXPolygonTrail* m_trail = nullptr;
    TrailPoint* m_points = nullptr;
    uint16_t m_capacity = 0;
    uint16_t m_count = 0;
    uint16_t m_start = 0;
    float m_opacity = 1.0f;
    Vector3 m_edgePointA;
    Vector3 m_edgePointB = Vector3(0.0f, 0.0f, -1.0f);
    Transform* m_transform;
    Box m_boundingBox;
};

} // namespace EngineCore
} // namespace Orrery
