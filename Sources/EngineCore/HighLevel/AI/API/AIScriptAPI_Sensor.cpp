#include "AIScriptAPI_Sensor.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"

#include <lua.h>

#include <cmath>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace SensorPackage {

// Category and mask words hold bits 0 to 15.
const uint32_t kBitCount = 16;

ObjectSensorAttributes* ResolveSensors(lua_State* state)
{
    return ResolveAttributes<ObjectSensorAttributes>(state, 1, Object::kTypeSensor);
}

// The sensor attributes when slot 2 addresses one of their sensors; the
// index goes to index.
ObjectSensorAttributes* ResolveSensorAt(lua_State* state, uint32_t& index)
{
    ObjectSensorAttributes* sensors = ResolveSensors(state);
    return sensors && ReadIndexBelow(state, 2, sensors->GetSensorCount(), index) ? sensors : nullptr;
}

const Object& Owner(const ObjectSensorAttributes& sensors) { return *sensors.GetOwner(); }

// With the last sensor gone the attributes go too.
void DestroyWhenEmpty(ObjectSensorAttributes& sensors)
{
    if (sensors.GetSensorCount() == 0)
        sensors.GetOwner()->DestroyAttributes(Object::kTypeSensor, true);
}

uint16_t WithBit(uint16_t bits, uint32_t bit, bool on)
{
    if (bit >= kBitCount)
        return bits;
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    return on ? static_cast<uint16_t>(bits | mask) : static_cast<uint16_t>(bits & ~mask);
}

bool HasBit(uint16_t bits, uint32_t bit) { return bit < kBitCount && (bits & (1u << bit)) != 0; }

Vector3 BoxCenter(const ObjectSensorAttributes::Sensor& sensor)
{
    return Vector3((sensor.first.x + sensor.second.x) * 0.5f, (sensor.first.y + sensor.second.y) * 0.5f,
                   (sensor.first.z + sensor.second.z) * 0.5f);
}

using Sensor = ObjectSensorAttributes::Sensor;

// Pushes one value of the sensor slot 2 addresses; nil when it addresses none.
template <typename Push>
int ReturnSensorValue(lua_State* state, Push push)
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    if (const ObjectSensorAttributes* sensors = ResolveSensorAt(state, index))
        push(sensors->GetSensorAt(index));
    else
        lua_pushnil(state);
    return check.Return(1);
}

// A local point of the sensor slot 2 addresses, in the space of slot 3;
// zeros when it addresses none.
int ReturnSensorPoint(lua_State* state, Vector3 (*local)(const Sensor&))
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    const ObjectSensorAttributes* sensors = ResolveSensorAt(state, index);
    if (!sensors)
        return check.Return(PushDefaults(state, "vvv"));
    return check.Return(
        PushVector3(state, PointFromLocal(Owner(*sensors), local(sensors->GetSensorAt(index)), ReadSpace(state, 3))));
}

// Bit nBit (slot 3) of a bit word of the sensor slot 2 addresses, set to
// bValue (slot 4) or read.
int SetBitAt(lua_State* state, uint16_t Sensor::*bits, void (ObjectSensorAttributes::*set)(uint32_t, uint16_t))
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    if (ObjectSensorAttributes* sensors = ResolveSensorAt(state, index))
        (sensors->*set)(index, WithBit(sensors->GetSensorAt(index).*bits, ReadIndex(state, 3), ReadBoolean(state, 4)));
    return check.Return(0);
}

int GetBitAt(lua_State* state, uint16_t Sensor::*bits)
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    const ObjectSensorAttributes* sensors = ResolveSensorAt(state, index);
    PushBoolean(state, sensors && HasBit(sensors->GetSensorAt(index).*bits, ReadIndex(state, 3)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// The list

// sensor.getCount ( hObject )
int GetCount(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectSensorAttributes* sensors = ResolveSensors(state);
    PushUnsigned(state, sensors ? sensors->GetSensorCount() : 0);
    return check.Return(1);
}

// sensor.setActiveAt ( hObject, nIndex, bActive )
int SetActiveAt(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    if (ObjectSensorAttributes* sensors = ResolveSensorAt(state, index))
        sensors->SetSensorActiveAt(index, ReadBoolean(state, 3));
    return check.Return(0);
}

// sensor.isActiveAt ( hObject, nIndex )
int IsActiveAt(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    const ObjectSensorAttributes* sensors = ResolveSensorAt(state, index);
    PushBoolean(state,
                sensors && (sensors->GetSensorAt(index).flags & ObjectSensorAttributes::Sensor::kFlagActive) != 0);
    return check.Return(1);
}

// sensor.setAllActive ( hObject, bActive )
int SetAllActive(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectSensorAttributes* sensors = ResolveSensors(state))
    {
        const bool active = ReadBoolean(state, 2);
        for (uint32_t i = 0; i < sensors->GetSensorCount(); ++i)
            sensors->SetSensorActiveAt(i, active);
    }
    return check.Return(0);
}

// sensor.removeAll ( hObject )
int RemoveAll(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectSensorAttributes* sensors = ResolveSensors(state))
    {
        sensors->RemoveAllSensors();
        DestroyWhenEmpty(*sensors);
    }
    return check.Return(0);
}

// sensor.removeAt ( hObject, nIndex ): an index past the list removes
// nothing, but an empty list still loses its attributes.
int RemoveAt(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectSensorAttributes* sensors = ResolveSensors(state))
    {
        sensors->RemoveSensorAt(ReadIndex(state, 2));
        DestroyWhenEmpty(*sensors);
    }
    return check.Return(0);
}

// sensor.add ( hObject, kShapeType ): the only call that creates the
// attributes. The shape is stored as given, in one byte.
int Add(lua_State* state)
{
    LuaStackCheck check(state);
    Object* object = ResolveObject(state, 1);
    bool added = false;
    if (object)
    {
        // Creation says true even when it could not allocate: ask the object.
        if (!(object->GetTypeMask() & Object::kTypeSensor))
            object->CreateAttributes(Object::kTypeSensor, true);
        auto* sensors = static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
        int32_t index = -1;
        if (sensors && sensors->AddSensor(index))
        {
            sensors->SetSensorShapeTypeAt(static_cast<uint32_t>(index), static_cast<uint8_t>(ReadInteger(state, 2)));
            added = true;
        }
    }
    PushBoolean(state, added);
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// One sensor

// sensor.getIDAt ( hObject, nIndex )
int GetIDAt(lua_State* state)
{
    return ReturnSensorValue(state, [state](const Sensor& sensor) { PushUnsigned(state, sensor.id); });
}

// sensor.setIDAt ( hObject, nIndex, nID ): the low 8 bits.
int SetIDAt(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    if (ObjectSensorAttributes* sensors = ResolveSensorAt(state, index))
        sensors->SetSensorIDAt(index, static_cast<uint8_t>(ReadIndex(state, 3) & 0xFFu));
    return check.Return(0);
}

// sensor.getShapeTypeAt ( hObject, nIndex )
int GetShapeTypeAt(lua_State* state)
{
    return ReturnSensorValue(state, [state](const Sensor& sensor) { PushUnsigned(state, sensor.shape); });
}

// sensor.setSphereCenterAt ( hObject, nIndex, x, y, z, kSpace ): the radius stays.
int SetSphereCenterAt(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    if (ObjectSensorAttributes* sensors = ResolveSensorAt(state, index))
    {
        const Vector3 center = PointToLocal(Owner(*sensors), ReadVector3(state, 3), ReadSpace(state, 6));
        sensors->SetSensorSphereAt(index, Sphere(center, sensors->GetSensorAt(index).radius));
    }
    return check.Return(0);
}

// sensor.setSphereRadiusAt ( hObject, nIndex, nRadius ): not clamped.
int SetSphereRadiusAt(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    if (ObjectSensorAttributes* sensors = ResolveSensorAt(state, index))
        sensors->SetSensorSphereAt(index, Sphere(sensors->GetSensorAt(index).first, ReadNumber(state, 3)));
    return check.Return(0);
}

// sensor.getSphereCenterAt ( hObject, nIndex, kSpace )
int GetSphereCenterAt(lua_State* state)
{
    return ReturnSensorPoint(state, [](const Sensor& sensor) { return sensor.first; });
}

// sensor.getSphereRadiusAt ( hObject, nIndex ): in local units.
int GetSphereRadiusAt(lua_State* state)
{
    return ReturnSensorValue(state, [state](const Sensor& sensor) { PushNumber(state, sensor.radius); });
}

// sensor.setBoxCenterAt ( hObject, nIndex, x, y, z, kSpace ): both corners
// move, the size stays.
int SetBoxCenterAt(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    if (ObjectSensorAttributes* sensors = ResolveSensorAt(state, index))
    {
        const ObjectSensorAttributes::Sensor& sensor = sensors->GetSensorAt(index);
        const Vector3 center = PointToLocal(Owner(*sensors), ReadVector3(state, 3), ReadSpace(state, 6));
        const Vector3 old = BoxCenter(sensor);
        const Vector3 d(center.x - old.x, center.y - old.y, center.z - old.z);
        sensors->SetSensorBoxAt(index, Box(Vector3(sensor.first.x + d.x, sensor.first.y + d.y, sensor.first.z + d.z),
                                           Vector3(sensor.second.x + d.x, sensor.second.y + d.y,
                                                   sensor.second.z + d.z)));
    }
    return check.Return(0);
}

// sensor.setBoxSizeAt ( hObject, nIndex, sx, sy, sz ): about the centre, in
// local units; a negative size swaps the corners.
int SetBoxSizeAt(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    if (ObjectSensorAttributes* sensors = ResolveSensorAt(state, index))
    {
        const Vector3 k = BoxCenter(sensors->GetSensorAt(index));
        const Vector3 s = ReadVector3(state, 3);
        sensors->SetSensorBoxAt(index, Box(Vector3(k.x - s.x * 0.5f, k.y - s.y * 0.5f, k.z - s.z * 0.5f),
                                           Vector3(k.x + s.x * 0.5f, k.y + s.y * 0.5f, k.z + s.z * 0.5f)));
    }
    return check.Return(0);
}

// sensor.getBoxCenterAt ( hObject, nIndex, kSpace )
int GetBoxCenterAt(lua_State* state) { return ReturnSensorPoint(state, BoxCenter); }

// sensor.getBoxSizeAt ( hObject, nIndex ): per axis, in local units.
int GetBoxSizeAt(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t index = 0;
    const ObjectSensorAttributes* sensors = ResolveSensorAt(state, index);
    if (!sensors)
        return check.Return(PushDefaults(state, "vvv"));
    const ObjectSensorAttributes::Sensor& sensor = sensors->GetSensorAt(index);
    return check.Return(PushVector3(state, Vector3(std::fabs(sensor.second.x - sensor.first.x),
                                                   std::fabs(sensor.second.y - sensor.first.y),
                                                   std::fabs(sensor.second.z - sensor.first.z))));
}

// sensor.setCategoryBitAt ( hObject, nIndex, nBit, bValue )
int SetCategoryBitAt(lua_State* state)
{
    return SetBitAt(state, &Sensor::category, &ObjectSensorAttributes::SetSensorCategoryAt);
}

// sensor.getCategoryBitAt ( hObject, nIndex, nBit )
int GetCategoryBitAt(lua_State* state) { return GetBitAt(state, &Sensor::category); }

// sensor.setMaskBitAt ( hObject, nIndex, nBit, bValue )
int SetMaskBitAt(lua_State* state) { return SetBitAt(state, &Sensor::mask, &ObjectSensorAttributes::SetSensorMaskAt); }

// sensor.getMaskBitAt ( hObject, nIndex, nBit )
int GetMaskBitAt(lua_State* state) { return GetBitAt(state, &Sensor::mask); }

} // namespace SensorPackage

#include "Generated/AIScriptAPI_SensorTable.inc"

} // namespace EngineCore
} // namespace Orrery
