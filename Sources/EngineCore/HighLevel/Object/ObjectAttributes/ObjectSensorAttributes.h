// Attributes of an object's sensors: spheres and boxes in the object's local
// frame, each with an ID, collision category and mask bits and an active
// flag, tested by the scene's sensor pass and sensor ray casts. Object
// layer; owned by its object (type bit 0x20). Sensors are addressed by
// index; callers pass valid indices unless a bound is stated.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Orrery {
namespace EngineCore {

class Matrix44;

class ObjectSensorAttributes : public ObjectAttributes
{
public:
    enum Flag : uint32_t { kFlagAnySensorActive = 0x1 };
    enum Shape : uint8_t
    {
        kShapeSphere = 1,
        kShapeBox = 2
    };
    // Only this kind takes part in overlap tests and ray casts.
    enum : uint8_t { kKindTested = 2 };

    struct Sensor
    {
        enum : uint8_t { kFlagActive = 0x1 };
        uint8_t flags = kFlagActive;
        uint8_t id = 0;
        uint8_t kind = kKindTested;
        uint8_t shape = kShapeSphere;
        uint16_t category = 1;
        uint16_t mask = 1;
        Vector3 first = Vector3(0.0f, 0.0f, 0.0f); // sphere centre or box minimum
        Vector3 second = Vector3(0.0f, 0.0f, 0.0f); // box maximum
        float radius = 1.0f;
    };

    ObjectSensorAttributes() = default;

    // Appends the sensors of the section, all made active; false when the
    // section cannot be opened or is cut (the sensors read before the cut
    // stay).
    bool Load(File& file, uint8_t recordVersion) override;
    bool Save(File& file) override;
    bool Copy(const Object& source) override;
    // The world box around every sensor, active or not; false, box
    // untouched, when no sensor contributes.
    bool GetBoundingBox(Box& box) override;

    // A new active sphere sensor; index is -1 and the result false when the
    // list cannot grow. The bounding volumes are not invalidated.
    bool AddSensor(int32_t& index);
    // Appends a copy of the source object's sensor; with a matrix both box
    // corners are transformed and re-sorted per axis. False when the source
    // has no such sensor or the list cannot grow.
    bool CopySensorFrom(int32_t& index, const Object& source, uint32_t sourceIndex, const Matrix44* matrix);
    // Out of range removes nothing; the volumes are invalidated either way.
    // The any-active flag does not change.
    void RemoveSensorAt(uint32_t index);
    void RemoveAllSensors();
    void SetSensorIDAt(uint32_t index, uint8_t id) { m_sensors[index].id = id; }
    void SetSensorKindAt(uint32_t index, uint8_t kind) { m_sensors[index].kind = kind; }
    void SetSensorShapeTypeAt(uint32_t index, uint8_t shape);
    void SetSensorActiveAt(uint32_t index, bool active);
    void SetSensorSphereAt(uint32_t index, const Sphere& sphere);
    Sphere GetSensorSphereAt(uint32_t index) const;
    void SetSensorBoxAt(uint32_t index, const Box& box);
    void SetSensorCategoryAt(uint32_t index, uint16_t category) { m_sensors[index].category = category; }
    void SetSensorMaskAt(uint32_t index, uint16_t mask) { m_sensors[index].mask = mask; }
    // The two corners times the owner's own scale, in its local frame.
    Box ComputeSensorScaledBoxAt(uint32_t index) const;
    // World centre; the radius scaled by the mean of the owner's own scale.
    Sphere ComputeSensorGlobalSphereAt(uint32_t index) const;

    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetSensorCount() const { return m_sensors.GetCount(); }
    const Sensor& GetSensorAt(uint32_t index) const { return m_sensors[index]; }

private:
    void InvalidateOwner();
    // Appends, setting the any-active flag; -1 when the list cannot grow.
    int32_t Append(const Sensor& sensor);

    uint32_t m_flags = 0;
    Array<Sensor, kMemCategoryNone> m_sensors;
};

} // namespace EngineCore
} // namespace Orrery
