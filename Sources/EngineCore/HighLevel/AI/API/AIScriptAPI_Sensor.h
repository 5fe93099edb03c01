// The script package "sensor". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/sensor.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Orrery {
namespace EngineCore {

class Object;

// The package's engine work, shared by its Lua and native bindings. Null
// sensors are a failed handle and an index at or past the sensor count
// addresses nothing: setters then do nothing, getters give false.
namespace SensorAPI {
uint32_t GetCount(const ObjectSensorAttributes* sensors);
// Null when the index addresses no sensor.
const ObjectSensorAttributes::Sensor* GetSensorAt(const ObjectSensorAttributes* sensors, uint32_t index);
void SetActiveAt(ObjectSensorAttributes* sensors, uint32_t index, bool active);
bool IsActiveAt(const ObjectSensorAttributes* sensors, uint32_t index);
void SetAllActive(ObjectSensorAttributes* sensors, bool active);
// The attributes go with the last sensor.
void RemoveAll(ObjectSensorAttributes* sensors);
// An index past the list removes nothing, but an empty list still loses its
// attributes.
void RemoveAt(ObjectSensorAttributes* sensors, uint32_t index);
// The only call that creates the attributes; the shape is kept in one byte,
// whatever its value. False for no object or when nothing could be added.
bool Add(Object* object, int32_t shapeType);
// The low 8 bits.
void SetIDAt(ObjectSensorAttributes* sensors, uint32_t index, uint32_t id);
// The geometry ignores the shape type: a sphere's centre is a box's minimum.
void SetSphereCenterAt(ObjectSensorAttributes* sensors, uint32_t index, const Vector3& center, Space space);
void SetSphereRadiusAt(ObjectSensorAttributes* sensors, uint32_t index, float radius);
bool GetSphereCenterAt(const ObjectSensorAttributes* sensors, uint32_t index, Space space, Vector3& center);
// Both corners move, the size stays.
void SetBoxCenterAt(ObjectSensorAttributes* sensors, uint32_t index, const Vector3& center, Space space);
// About the centre, in local units; a negative size swaps the corners.
void SetBoxSizeAt(ObjectSensorAttributes* sensors, uint32_t index, const Vector3& size);
bool GetBoxCenterAt(const ObjectSensorAttributes* sensors, uint32_t index, Space space, Vector3& center);
bool GetBoxSizeAt(const ObjectSensorAttributes* sensors, uint32_t index, Vector3& size);
// Bits 0 to 15; a bit past them is none (changes nothing, reads false).
void SetCategoryBitAt(ObjectSensorAttributes* sensors, uint32_t index, uint32_t bit, bool on);
bool GetCategoryBitAt(const ObjectSensorAttributes* sensors, uint32_t index, uint32_t bit);
void SetMaskBitAt(ObjectSensorAttributes* sensors, uint32_t index, uint32_t bit, bool on);
bool GetMaskBitAt(const ObjectSensorAttributes* sensors, uint32_t index, uint32_t bit);
} // namespace SensorAPI

class AIScriptAPI_Sensor : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Sensor& GetInstance();

    const char* GetName() const override { return "sensor"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Sensor() = default;
};

} // namespace EngineCore
} // namespace Orrery
