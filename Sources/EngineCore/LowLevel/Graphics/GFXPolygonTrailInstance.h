// One ribbon of a polygon trail attached to a scene object, between two edge
// points of the object: a ring of point pairs, the two ends of the ribbon's
// cross-section at one moment, oldest first. Graphics resource layer;
// created, stepped and destroyed by the owning object's sfx attributes, drawn
// by the device. Every emission interval the two edge points are taken to
// global space and recorded; pairs age and leave from the tail. Main thread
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
        kFlagPaused = 0x2,
        kFlagResetRequested = 0x4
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

    // Retains the new trail and releases the old one. A trail without
    // automatic start leaves the instance paused and empty until Start.
    void SetTrail(GFXPolygonTrail* trail);
    GFXPolygonTrail* GetPolygonTrail() const { return m_trail; }

    // Follows the trail's ring size, records when running, ages the pairs
    // and updates the box; true while pairs are live. Without a trail the
    // ring is freed.
    bool RunOneFrame(float timeStep);
    // Drops every pair and fits the box to the current edge points.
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
    // Pauses, empties the ring and has the next frame reset.
    void Stop();
    // Kept within 0..1 (NaN counts as 0).
    void SetOpacity(float opacity);
    float GetOpacity() const { return m_opacity; }

    const TrailPoint* GetPoints() const { return m_points; }
    TrailPoint* GetPoints() { return m_points; }
    uint16_t GetCapacity() const { return m_capacity; }
    uint16_t GetPointCount() const { return m_count; }
    uint16_t GetStart() const { return m_start; }
    uint32_t GetFlags() const { return m_flags; }

    // The approximate global box around the live pairs: the oldest pair and
    // 16 sampled ones, eased towards by the factor (1 replaces the box).
    // Without pairs, the box of the current edge points.
    void UpdateBoundingBox(float factor);
    const Box& GetBoundingBox() const { return m_boundingBox; }
    float GetEmissionAccumulator() const { return m_emissionAccumulator; }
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
    void Record(float timeStep);
    void AgePoints(float timeStep);
    // The edge points in global space.
    void GlobalEdgePoints(Vector3& a, Vector3& b) const;

    uint32_t m_flags = 0;
    GFXPolygonTrail* m_trail = nullptr;
    TrailPoint* m_points = nullptr;
    uint16_t m_capacity = 0;
    uint16_t m_count = 0;
    uint16_t m_start = 0;
    float m_emissionAccumulator = 0.0f;
    float m_opacity = 1.0f;
    Vector3 m_edgePointA;
    Vector3 m_edgePointB = Vector3(0.0f, 0.0f, -1.0f);
    Transform* m_transform;
    Box m_boundingBox;
};

} // namespace EngineCore
} // namespace Orrery
