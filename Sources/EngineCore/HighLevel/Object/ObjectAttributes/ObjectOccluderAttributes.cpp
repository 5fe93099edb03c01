/*
 * Keeps a list of triangles in the owner's local frame and a box around them, and turns that box
 * into world space on request. Loading fills the list through AddTriangle and then rebuilds the
 * box once, while copying takes both from the source. An exactly all-zero box stands for "nothing
 * to bound", so code that adds triangles itself has to call UpdateLocalBox before GetBoundingBox
 * can report them.
 */
#include "ObjectOccluderAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Orrery {
namespace EngineCore {

namespace {
// Nine 32-bit floats per stored triangle.
const uint32_t kStoredTriangleSize = 36;

bool IsAllZero(const Box& box)
{
    return box.min.x == 0.0f && box.min.y == 0.0f && box.min.z == 0.0f && box.max.x == 0.0f && box.max.y == 0.0f &&
           box.max.z == 0.0f;
}
} // namespace

bool ObjectOccluderAttributes::AddTriangle(const Vector3& a, const Vector3& b, const Vector3& c)
{
    return m_triangles.Add(Triangle{a, b, c}) >= 0;
}

void ObjectOccluderAttributes::UpdateLocalBox()
{
    // The empty case must leave first, because the box is seeded from triangle 0 below.
    if (m_triangles.GetCount() == 0)
    {
        m_localBox = Box(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
        return;
    }
    m_localBox = Box(m_triangles[0].a, m_triangles[0].a);
    for (uint32_t i = 0; i < m_triangles.GetCount(); ++i)
    {
        const Triangle& t = m_triangles[i];
        for (const Vector3* v : {&t.a, &t.b, &t.c})
            m_localBox.Extend(Box(*v, *v));
    }
}

bool ObjectOccluderAttributes::Load(File& file, uint8_t)
{
    m_triangles.RemoveAll(true);
    bool whole = file.BeginReadSection();
    uint32_t count = 0;
    file.ReadUInt32(count);
    // The count comes from the file: reserve no more than its bytes can hold.
    const uint32_t fits = file.GetCurrentSectionSize() / kStoredTriangleSize;
    // A count of 1000 in a section of 360 bytes reserves room for 10 triangles.
    m_triangles.Grow(count < fits ? count : fits);
    for (uint32_t i = 0; i < count && whole && !file.HasOverrun(); ++i)
    {
        Triangle t;
        file.ReadVector3(t.a).ReadVector3(t.b).ReadVector3(t.c);
        // Checked again after the reads so that a half-read triangle is never stored.
        if (!file.HasOverrun())
            AddTriangle(t.a, t.b, t.c);
    }
    file.EndReadSection();
    UpdateLocalBox();
    return whole && !file.HasOverrun();
}

bool ObjectOccluderAttributes::Save(File& file)
{
    bool result = file.BeginWriteSection();
    file.WriteUInt32(m_triangles.GetCount());
    for (uint32_t i = 0; i < m_triangles.GetCount(); ++i)
        file.WriteVector3(m_triangles[i].a).WriteVector3(m_triangles[i].b).WriteVector3(m_triangles[i].c);
    // EndWriteSection stands on the left so that it runs even when the section failed to open.
    return file.EndWriteSection() && result;
}

bool ObjectOccluderAttributes::Copy(const Object& source)
{
    const auto* other = static_cast<const ObjectOccluderAttributes*>(source.GetAttributes(Object::kTypeOccluder));
    // Must come before RemoveAll, or copying onto itself would empty the list.
    if (other == this)
        return true;
    m_triangles.RemoveAll(true);
    if (!other)
        return true;
    m_triangles.Grow(other->m_triangles.GetCount());
    for (uint32_t i = 0; i < other->m_triangles.GetCount(); ++i)
        m_triangles.Add(other->m_triangles[i]);
    m_localBox = other->m_localBox;
    return true;
}

bool ObjectOccluderAttributes::GetBoundingBox(Box& box)
{
    const Object* owner = GetOwner();
    if (IsAllZero(m_localBox) || !owner)
    {
        box = Box(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
        return false;
    }
    // All eight corners are needed because rotation can make any of them the extreme one. The
    // result encloses the turned box, so it can be larger than the triangles need.
    for (int i = 0; i < 8; ++i)
    {
        Vector3 corner = m_localBox.GetCorner(i);
        owner->GetTransform().LocalToGlobal(corner, true, true, true, true);
        if (i == 0)
            box = Box(corner, corner);
        else
            box.Extend(Box(corner, corner));
    }
    return true;
}

} // namespace EngineCore
} // namespace Orrery
