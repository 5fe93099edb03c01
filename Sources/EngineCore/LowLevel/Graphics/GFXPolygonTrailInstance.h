// One ribbon of a polygon trail attached to a scene object, between two edge
// points of the object. Graphics resource layer; created, stepped and
// destroyed by the owning object's sfx attributes.
//
// Trail content is not simulated yet (the resource reads no content): the
// instance keeps its resource, edge points and record, and never has live
// points. Main thread only.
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
    // transform: the owning object's (not owned; null for none).
    explicit GFXPolygonTrailInstance(Transform* transform = nullptr);
    // Releases the trail.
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

    uint16_t GetPointCount() const { return m_count; }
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
    GFXPolygonTrail* m_trail = nullptr;
    uint16_t m_count = 0;
    Vector3 m_edgePointA;
    Vector3 m_edgePointB = Vector3(0.0f, 0.0f, -1.0f);
    Transform* m_transform;
    Box m_boundingBox;
};

} // namespace EngineCore
} // namespace Orrery
