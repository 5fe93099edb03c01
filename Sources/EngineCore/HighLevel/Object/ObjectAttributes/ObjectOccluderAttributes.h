// Attributes of an occluding surface: triangles in the object's local frame
// and the local box around them. Object layer; owned by its object (type bit
// 0x40); filled from the record and copied with the object.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Orrery {
namespace EngineCore {

class ObjectOccluderAttributes : public ObjectAttributes
{
public:
    struct Triangle
    {
        Vector3 a, b, c;
    };

    ObjectOccluderAttributes() = default;

    // Replaces the triangles and rebuilds the local box; false when the
    // section cannot be opened or is cut (the triangles read before the cut
    // stay).
    bool Load(File& file, uint8_t recordVersion) override;
    bool Save(File& file) override;
    bool Copy(const Object& source) override;
    // The world box around the local box's corners; an all-zero box and
    // false while the local box is all zeros.
    bool GetBoundingBox(Box& box) override;

    // The local box is not updated: call UpdateLocalBox. False when the list
    // cannot grow (the triangle is not stored).
    bool AddTriangle(const Vector3& a, const Vector3& b, const Vector3& c);
    void UpdateLocalBox();

    uint32_t GetTriangleCount() const { return m_triangles.GetCount(); }
    const Triangle& GetTriangleAt(uint32_t index) const { return m_triangles[index]; }
    const Box& GetLocalBox() const { return m_localBox; }

private:
    Array<Triangle, kMemCategoryNone> m_triangles;
    Box m_localBox = Box(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
};

} // namespace EngineCore
} // namespace Orrery
