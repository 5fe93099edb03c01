/*
 * Keeps the list of an object's sensors and derives scaled, world and bounding volumes from it
 * using the owner's transform. Additions meet in Append, which also raises the any-active flag in
 * m_flags. Edits to shape, sphere or box, and removals, end in InvalidateOwner, so that the
 * owner's bounding volumes are worked out again with GetBoundingBox. Load and Save share one
 * section layout, and Load also accepts the older layouts by record version. The indexed setters
 * do no range check, so the index must already be valid.
 */
#include "ObjectSensorAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"

#include <algorithm>
#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Record versions where the sensor section changed.
const uint8_t kLastVersionWithName = 15;
const uint8_t kVersionWithTwoNames = 12;
const uint8_t kFirstVersionWithCategories = 50;
// Bytes of the smallest stored sensor (no names, no categories).
const uint32_t kSmallestStoredSensor = 32;

Vector3 Scaled(const Vector3& v, const Vector3& scale) { return Vector3(v.x * scale.x, v.y * scale.y, v.z * scale.z); }

// Reads a string just to move the file position past it; the text is thrown away.
void SkipString(File& file)
{
    String discarded;
    file.ReadString(discarded);
}
} // namespace

// Does nothing while the attributes have no owner, so the setters can be called before they are
// attached.
void ObjectSensorAttributes::InvalidateOwner()
{
    if (Object* owner = GetOwner())
        owner->InvalidateBoundingVolumesInternal(true, false);
}

int32_t ObjectSensorAttributes::Append(const Sensor& sensor)
{
    int32_t index = m_sensors.Add(sensor);
    if (index >= 0)
        m_flags |= kFlagAnySensorActive;
    return index;
}

bool ObjectSensorAttributes::AddSensor(int32_t& index)
{
    index = Append(Sensor());
    return index >= 0;
}

bool ObjectSensorAttributes::CopySensorFrom(int32_t& index, const Object& source, uint32_t sourceIndex,
                                            const Matrix44* matrix)
{
    // Set first, so that the early return below also leaves -1 in the index.
    index = -1;
    const auto* other = static_cast<const ObjectSensorAttributes*>(source.GetAttributes(Object::kTypeSensor));
    if (!other || sourceIndex >= other->m_sensors.GetCount())
        return false;
    // Taken by value: the source may be this same object, whose list Append is about to grow.
    Sensor copy = other->m_sensors[sourceIndex];
    if (matrix)
    {
        // Both corners go through the matrix, or a box would keep one
        // corner in the source's frame; then min and max are re-sorted.
        Vector3 a, b;
        Matrix44::TransformPoint(a, *matrix, copy.first);
        Matrix44::TransformPoint(b, *matrix, copy.second);
        if (copy.shape == kShapeBox)
        {
            // A half turn about z takes corners (0,0,0) and (1,2,3) to (0,0,0) and (-1,-2,3);
            // sorting per axis gives the minimum (-1,-2,0) and the maximum (0,0,3).
            copy.first = Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
            copy.second = Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
        }
        else
        {
            copy.first = a;
            copy.second = b;
        }
    }
    index = Append(copy);
    return index >= 0;
}

void ObjectSensorAttributes::RemoveSensorAt(uint32_t index)
{
    if (index < m_sensors.GetCount())
        m_sensors.RemoveAt(index);
    InvalidateOwner();
}

void ObjectSensorAttributes::RemoveAllSensors()
{
    // Each removal invalidates the owner's volumes; a list that is already empty invalidates
    // nothing.
    while (m_sensors.GetCount() > 0)
        RemoveSensorAt(0);
}

void ObjectSensorAttributes::SetSensorShapeTypeAt(uint32_t index, uint8_t shape)
{
    m_sensors[index].shape = shape;
    InvalidateOwner();
}

void ObjectSensorAttributes::SetSensorActiveAt(uint32_t index, bool active)
{
    Sensor& sensor = m_sensors[index];
    if (((sensor.flags & Sensor::kFlagActive) != 0) == active)
        return;
    if (active)
    {
        sensor.flags |= Sensor::kFlagActive;
        m_flags |= kFlagAnySensorActive;
        return;
    }
    sensor.flags &= ~Sensor::kFlagActive;
    // The flag covers the whole list, so it is cleared and then raised again if another sensor is
    // still active. With sensors 0 and 1 active, switching off 0 leaves it set because of 1.
    m_flags &= ~static_cast<uint32_t>(kFlagAnySensorActive);
    for (uint32_t i = 0; i < m_sensors.GetCount(); ++i)
    {
        if (m_sensors[i].flags & Sensor::kFlagActive)
            m_flags |= kFlagAnySensorActive;
    }
}

void ObjectSensorAttributes::SetSensorSphereAt(uint32_t index, const Sphere& sphere)
{
    // The shape type is not touched here; a box sensor becomes a sphere only through
    // SetSensorShapeTypeAt.
    m_sensors[index].first = sphere.center;
    m_sensors[index].radius = sphere.radius;
    InvalidateOwner();
}

Sphere ObjectSensorAttributes::GetSensorSphereAt(uint32_t index) const
{
    return Sphere(m_sensors[index].first, m_sensors[index].radius);
}

void ObjectSensorAttributes::SetSensorBoxAt(uint32_t index, const Box& box)
{
    m_sensors[index].first = box.min;
    m_sensors[index].second = box.max;
    InvalidateOwner();
}

// A negative scale swaps the corners on that axis: x from -1 to 2 under scale -1 gives min 1 and
// max -2. Callers must not rely on min being below max. Without an owner the scale is 1.
Box ObjectSensorAttributes::ComputeSensorScaledBoxAt(uint32_t index) const
{
    const Sensor& sensor = m_sensors[index];
    const Object* owner = GetOwner();
    const Vector3 scale = owner ? owner->GetTransform().GetScale() : Vector3(1.0f, 1.0f, 1.0f);
    return Box(Scaled(sensor.first, scale), Scaled(sensor.second, scale));
}

Sphere ObjectSensorAttributes::ComputeSensorGlobalSphereAt(uint32_t index) const
{
    const Sensor& sensor = m_sensors[index];
    const Object* owner = GetOwner();
    if (!owner)
        return Sphere(sensor.first, sensor.radius);
    const Transform& transform = owner->GetTransform();
    const Vector3& scale = transform.GetScale();
    Vector3 position;
    Quaternion rotation;
    transform.GetGlobalTranslation(position);
    transform.GetGlobalRotation(rotation);
    // The order matters: the centre is scaled in the local frame, then rotated, then moved to the
    // owner's position.
    const Vector3 center = position + rotation.Rotate(Scaled(sensor.first, scale));
    // With scale (1,2,3) a radius of 1 becomes 1 * 6 / 3 = 2, so the sphere stays a sphere under
    // uneven scale.
    return Sphere(center, sensor.radius * (scale.x + scale.y + scale.z) / 3.0f);
}

bool ObjectSensorAttributes::GetBoundingBox(Box& box)
{
    const Object* owner = GetOwner();
    bool any = false;
    // Without an owner the loop does not run and the result is false.
    for (uint32_t i = 0; owner && i < m_sensors.GetCount(); ++i)
    {
        Box contribution;
        if (m_sensors[i].shape == kShapeSphere)
        {
            const Sphere sphere = ComputeSensorGlobalSphereAt(i);
            const Vector3 r(sphere.radius, sphere.radius, sphere.radius);
            contribution = Box(sphere.center - r, sphere.center + r);
        }
        else if (m_sensors[i].shape == kShapeBox)
        {
            const Box scaled = ComputeSensorScaledBoxAt(i);
            Vector3 center = (scaled.min + scaled.max) * 0.5f;
            // The absolute value keeps the half size positive when a negative scale has swapped
            // the corners: 1 and -2 give 1.5.
            const Vector3 half(std::fabs(scaled.max.x - scaled.min.x) * 0.5f,
                               std::fabs(scaled.max.y - scaled.min.y) * 0.5f,
                               std::fabs(scaled.max.z - scaled.min.z) * 0.5f);
            Vector3 position;
            owner->GetTransform().GetGlobalTranslation(position);
            owner->GetTransform().LocalToGlobal(center, false, true, false, true);
            center = center + position;
            const Box extent(Vector3(-half.x, -half.y, -half.z), half);
            // A rotated box no longer lies along the world axes, so all eight corners are rotated
            // about the box centre and enclosed. Two opposite corners alone could give too small a
            // box.
            for (int c = 0; c < 8; ++c)
            {
                Vector3 corner = extent.GetCorner(c);
                owner->GetTransform().LocalToGlobal(corner, false, true, false, true);
                corner = corner + center;
                if (c == 0)
                    contribution = Box(corner, corner);
                else
                    contribution.Extend(Box(corner, corner));
            }
        }
        else
            continue;
        // The first contribution replaces the caller's box, so that whatever it held before is not
        // merged in.
        if (any)
            box.Extend(contribution);
        else
            box = contribution;
        any = true;
    }
    return any;
}

bool ObjectSensorAttributes::Load(File& file, uint8_t recordVersion)
{
    bool whole = file.BeginReadSection();
    uint32_t count = 0;
    file.ReadUInt32(count);
    // The count comes from the file: reserve no more than its bytes can hold.
    const uint32_t fits = file.GetCurrentSectionSize() / kSmallestStoredSensor;
    // The smallest sensor is four bytes, two vectors of 12 bytes and a 4-byte radius, 32 in all. A
    // 320-byte section therefore reserves at most 10 entries, even if its count says 1000.
    m_sensors.Grow(count < fits ? count : fits);
    uint32_t added = 0;
    for (uint32_t i = 0; i < count && whole && !file.HasOverrun(); ++i)
    {
        Sensor sensor;
        uint8_t reserved = 0;
        file.ReadUInt8(reserved).ReadUInt8(sensor.id).ReadUInt8(sensor.kind).ReadUInt8(sensor.shape);
        file.ReadVector3(sensor.first).ReadVector3(sensor.second).ReadFloat(sensor.radius);
        // Version 12 skips two strings and the other versions up to 15 skip one. Versions 16 to 49
        // store neither names nor categories, so category and mask keep their default of 1.
        if (recordVersion <= kLastVersionWithName)
            SkipString(file);
        if (recordVersion == kVersionWithTwoNames)
            SkipString(file);
        if (recordVersion >= kFirstVersionWithCategories)
            file.ReadUInt16(sensor.category).ReadUInt16(sensor.mask);
        sensor.flags |= Sensor::kFlagActive;
        // A sensor cut off by the end of the data is not added, since part of its values would not
        // come from the file.
        if (!file.HasOverrun() && m_sensors.Add(sensor) >= 0)
            ++added;
    }
    if (count != 0 && added != 0)
        m_flags |= kFlagAnySensorActive;
    file.EndReadSection();
    return whole && !file.HasOverrun();
}

bool ObjectSensorAttributes::Save(File& file)
{
    bool result = file.BeginWriteSection();
    file.WriteUInt32(m_sensors.GetCount());
    for (uint32_t i = 0; i < m_sensors.GetCount(); ++i)
    {
        const Sensor& sensor = m_sensors[i];
        // The leading zero fills the byte that Load discards. The active flag is not stored. With
        // categories and no names, this is the layout Load expects from version 50 on.
        file.WriteUInt8(0).WriteUInt8(sensor.id).WriteUInt8(sensor.kind).WriteUInt8(sensor.shape);
        file.WriteVector3(sensor.first).WriteVector3(sensor.second).WriteFloat(sensor.radius);
        file.WriteUInt16(sensor.category).WriteUInt16(sensor.mask);
    }
    // The section is closed first, so that an earlier failure cannot skip the call.
    return file.EndWriteSection() && result;
}

bool ObjectSensorAttributes::Copy(const Object& source)
{
    const auto* other = static_cast<const ObjectSensorAttributes*>(source.GetAttributes(Object::kTypeSensor));
    // Copying onto itself must stop here, because the next step empties the list that would be
    // read.
    if (other == this)
        return true;
    m_sensors.RemoveAll(true);
    if (!other)
        return true;
    for (uint32_t i = 0; i < other->m_sensors.GetCount(); ++i)
    {
        int32_t index;
        // The new default sensor is overwritten as a whole, so the source's active flag comes
        // along with its other values.
        if (AddSensor(index))
            m_sensors[static_cast<uint32_t>(index)] = other->m_sensors[i];
    }
    return true;
}

} // namespace EngineCore
} // namespace Orrery
