/*
 * Lets game scripts create, configure, query and remove the sensors attached to an object. The
 * work is split in two layers: SensorAPI operates on the attributes and knows nothing of Lua,
 * while SensorPackage reads arguments from fixed stack slots, calls SensorAPI and pushes the
 * results. Geometry is stored in the owner's local space, so points are converted on the way in
 * and out according to the space the script names. The attributes exist only on demand: adding a
 * sensor creates them if needed, and removal destroys them once the list is empty.
 */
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

namespace SensorAPI {

// Category and mask words hold bits 0 to 15.
const uint32_t kBitCount = 16;

typedef ObjectSensorAttributes::Sensor Sensor;

// Dereferences the owner without a test, so callers first make sure that the sensors exist and the
// index addresses one.
const Object& Owner(const ObjectSensorAttributes& sensors) { return *sensors.GetOwner(); }

// With the last sensor gone the attributes go too.
void DestroyWhenEmpty(ObjectSensorAttributes& sensors)
{
    // The attributes may be gone after this call, so callers make it their last step and don't
    // touch the reference again.
    if (sensors.GetSensorCount() == 0)
        sensors.GetOwner()->DestroyAttributes(Object::kTypeSensor, true);
}

// Returns the word with one bit changed and leaves the rest alone. From 0x0005, turning bit 1 on
// gives 0x0007 and turning bit 0 off gives 0x0004.
uint16_t WithBit(uint16_t bits, uint32_t bit, bool on)
{
    // Tested before the shift, since shifting by 32 or more is undefined and bits 16 to 31 would
    // be lost in the cast to 16 bits.
    if (bit >= kBitCount)
        return bits;
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    // The operators promote to int, hence the casts back to 16 bits.
    return on ? static_cast<uint16_t>(bits | mask) : static_cast<uint16_t>(bits & ~mask);
}

// The range test comes first so that the shift is never evaluated for a bit out of range.
bool HasBit(uint16_t bits, uint32_t bit) { return bit < kBitCount && (bits & (1u << bit)) != 0; }

// The midpoint doesn't depend on which corner is the larger, so it also holds for a box whose
// corners were swapped by a negative size.
Vector3 BoxCenter(const Sensor& sensor)
{
    return Vector3((sensor.first.x + sensor.second.x) * 0.5f, (sensor.first.y + sensor.second.y) * 0.5f,
                   (sensor.first.z + sensor.second.z) * 0.5f);
}

bool Addresses(const ObjectSensorAttributes* sensors, uint32_t index)
{
    // The null test must come first, as the count is read through the pointer.
    return sensors && index < sensors->GetSensorCount();
}

uint32_t GetCount(const ObjectSensorAttributes* sensors) { return sensors ? sensors->GetSensorCount() : 0; }

// Gives the address of the entry itself, not of a copy. The callers here read it at once and don't
// keep it.
const Sensor* GetSensorAt(const ObjectSensorAttributes* sensors, uint32_t index)
{
    return Addresses(sensors, index) ? &sensors->GetSensorAt(index) : nullptr;
}

void SetActiveAt(ObjectSensorAttributes* sensors, uint32_t index, bool active)
{
    if (Addresses(sensors, index))
        sensors->SetSensorActiveAt(index, active);
}

bool IsActiveAt(const ObjectSensorAttributes* sensors, uint32_t index)
{
    const Sensor* sensor = GetSensorAt(sensors, index);
    return sensor && (sensor->flags & Sensor::kFlagActive) != 0;
}

void SetAllActive(ObjectSensorAttributes* sensors, bool active)
{
    // A null pointer counts as zero sensors, so the body never dereferences it.
    for (uint32_t i = 0; i < GetCount(sensors); ++i)
        sensors->SetSensorActiveAt(i, active);
}

void RemoveAll(ObjectSensorAttributes* sensors)
{
    if (!sensors)
        return;
    sensors->RemoveAllSensors();
    DestroyWhenEmpty(*sensors);
}

void RemoveAt(ObjectSensorAttributes* sensors, uint32_t index)
{
    if (!sensors)
        return;
    // The index goes on unchecked on purpose: returning early for one past the list would skip the
    // test below, which must still run for a list that is already empty.
    sensors->RemoveSensorAt(index);
    DestroyWhenEmpty(*sensors);
}

bool Add(Object* object, int32_t shapeType)
{
    if (!object)
        return false;
    // Creation says true even when it could not allocate: ask the object.
    if (!(object->GetTypeMask() & Object::kTypeSensor))
        object->CreateAttributes(Object::kTypeSensor, true);
    // Fetched only after the creation step, and null if that step failed.
    auto* sensors = static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
    // Filled in by AddSensor; the -1 is never used as an index because a failed add returns first.
    int32_t index = -1;
    if (!sensors || !sensors->AddSensor(index))
        return false;
    // The cast keeps the low byte, so 257 is stored as 1 and -1 as 255.
    sensors->SetSensorShapeTypeAt(static_cast<uint32_t>(index), static_cast<uint8_t>(shapeType));
    return true;
}

void SetIDAt(ObjectSensorAttributes* sensors, uint32_t index, uint32_t id)
{
    // The ID wraps rather than saturates: 300 is stored as 44.
    if (Addresses(sensors, index))
        sensors->SetSensorIDAt(index, static_cast<uint8_t>(id & 0xFFu));
}

void SetSphereCenterAt(ObjectSensorAttributes* sensors, uint32_t index, const Vector3& center, Space space)
{
    // Centre and radius are written together, so the present radius is read back and passed along
    // to survive the move.
    if (Addresses(sensors, index))
        sensors->SetSensorSphereAt(
            index, Sphere(PointToLocal(Owner(*sensors), center, space), sensors->GetSensorAt(index).radius));
}

void SetSphereRadiusAt(ObjectSensorAttributes* sensors, uint32_t index, float radius)
{
    // The stored centre is already local and goes back as it is, with no conversion.
    if (Addresses(sensors, index))
        sensors->SetSensorSphereAt(index, Sphere(sensors->GetSensorAt(index).first, radius));
}

bool GetSphereCenterAt(const ObjectSensorAttributes* sensors, uint32_t index, Space space, Vector3& center)
{
    const Sensor* sensor = GetSensorAt(sensors, index);
    // On failure the output is left untouched, so callers must test the result before using it.
    if (sensor)
        center = PointFromLocal(Owner(*sensors), sensor->first, space);
    return sensor != nullptr;
}

void SetBoxCenterAt(ObjectSensorAttributes* sensors, uint32_t index, const Vector3& center, Space space)
{
    if (!Addresses(sensors, index))
        return;
    const Sensor& sensor = sensors->GetSensorAt(index);
    const Vector3 to = PointToLocal(Owner(*sensors), center, space);
    const Vector3 from = BoxCenter(sensor);
    // The offset from the old centre to the new one is added to both corners. With corners at 0
    // and 4 on x the centre is 2; moving it to 10 gives an offset of 8 and corners at 8 and 12.
    const Vector3 d(to.x - from.x, to.y - from.y, to.z - from.z);
    sensors->SetSensorBoxAt(index, Box(Vector3(sensor.first.x + d.x, sensor.first.y + d.y, sensor.first.z + d.z),
                                       Vector3(sensor.second.x + d.x, sensor.second.y + d.y, sensor.second.z + d.z)));
}

void SetBoxSizeAt(ObjectSensorAttributes* sensors, uint32_t index, const Vector3& size)
{
    if (!Addresses(sensors, index))
        return;
    // Taken by value before the write, so both new corners are measured from the old centre. On x,
    // centre 10 and size 4 give corners 8 and 12; size -4 gives 12 and 8.
    const Vector3 k = BoxCenter(sensors->GetSensorAt(index));
    const Vector3& s = size;
    sensors->SetSensorBoxAt(index, Box(Vector3(k.x - s.x * 0.5f, k.y - s.y * 0.5f, k.z - s.z * 0.5f),
                                       Vector3(k.x + s.x * 0.5f, k.y + s.y * 0.5f, k.z + s.z * 0.5f)));
}

bool GetBoxCenterAt(const ObjectSensorAttributes* sensors, uint32_t index, Space space, Vector3& center)
{
    const Sensor* sensor = GetSensorAt(sensors, index);
    if (sensor)
        center = PointFromLocal(Owner(*sensors), BoxCenter(*sensor), space);
    return sensor != nullptr;
}

bool GetBoxSizeAt(const ObjectSensorAttributes* sensors, uint32_t index, Vector3& size)
{
    const Sensor* sensor = GetSensorAt(sensors, index);
    // The absolute value makes swapped corners read as a positive size: 12 and 8 give 4, even if
    // the size was set as -4.
    if (sensor)
        size = Vector3(std::fabs(sensor->second.x - sensor->first.x), std::fabs(sensor->second.y - sensor->first.y),
                       std::fabs(sensor->second.z - sensor->first.z));
    return sensor != nullptr;
}

void SetCategoryBitAt(ObjectSensorAttributes* sensors, uint32_t index, uint32_t bit, bool on)
{
    // Reads the whole word, changes one bit and writes it back. A bit out of range writes the same
    // word again.
    if (Addresses(sensors, index))
        sensors->SetSensorCategoryAt(index, WithBit(sensors->GetSensorAt(index).category, bit, on));
}

bool GetCategoryBitAt(const ObjectSensorAttributes* sensors, uint32_t index, uint32_t bit)
{
    const Sensor* sensor = GetSensorAt(sensors, index);
    return sensor && HasBit(sensor->category, bit);
}

void SetMaskBitAt(ObjectSensorAttributes* sensors, uint32_t index, uint32_t bit, bool on)
{
    if (Addresses(sensors, index))
        sensors->SetSensorMaskAt(index, WithBit(sensors->GetSensorAt(index).mask, bit, on));
}

bool GetMaskBitAt(const ObjectSensorAttributes* sensors, uint32_t index, uint32_t bit)
{
    const Sensor* sensor = GetSensorAt(sensors, index);
    return sensor && HasBit(sensor->mask, bit);
}

} // namespace SensorAPI

// Named, not anonymous: unity builds put packages into one file.
namespace SensorPackage {

using SensorAPI::Sensor;

// The object handle is in slot 1 for every function of the package. The result may be null, which
// the SensorAPI functions accept.
ObjectSensorAttributes* ResolveSensors(lua_State* state)
{
    return ResolveAttributes<ObjectSensorAttributes>(state, 1, Object::kTypeSensor);
}

// Pushes one value of the sensor slot 2 addresses; nil when it addresses none.
template <typename Push>
int ReturnSensorValue(lua_State* state, Push push)
{
    // The callback must push exactly one value, to match the nil of the other branch and the count
    // returned to Lua.
    LuaStackCheck check(state);
    if (const Sensor* sensor = SensorAPI::GetSensorAt(ResolveSensors(state), ReadIndex(state, 2)))
        push(*sensor);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// The sphere and box centre getters share this signature, so one binding serves both.
typedef bool (*PointGetter)(const ObjectSensorAttributes*, uint32_t, Space, Vector3&);
// A point of the sensor slot 2 addresses, in the space of slot 3; nils
// when it addresses none.
int ReturnSensorPoint(lua_State* state, PointGetter get)
{
    LuaStackCheck check(state);
    Vector3 point;
    // Failure still yields three values, so a script that assigns x, y and z gets the same number
    // of results either way.
    if (!get(ResolveSensors(state), ReadIndex(state, 2), ReadSpace(state, 3), point))
        return check.Return(PushDefaults(state, "vvv"));
    return check.Return(PushVector3(state, point));
}

typedef void (*PointSetter)(ObjectSensorAttributes*, uint32_t, const Vector3&, Space);
int SetSensorPoint(lua_State* state, PointSetter set)
{
    // The point takes slots 3 to 5, which puts the space in slot 6.
    LuaStackCheck check(state);
    set(ResolveSensors(state), ReadIndex(state, 2), ReadVector3(state, 3), ReadSpace(state, 6));
    return check.Return(0);
}

// Bit nBit (slot 3) of a bit word of the sensor slot 2 addresses, set to
// bValue (slot 4) or read.
int SetBitAt(lua_State* state, void (*set)(ObjectSensorAttributes*, uint32_t, uint32_t, bool))
{
    LuaStackCheck check(state);
    set(ResolveSensors(state), ReadIndex(state, 2), ReadIndex(state, 3), ReadBoolean(state, 4));
    return check.Return(0);
}

int GetBitAt(lua_State* state, bool (*get)(const ObjectSensorAttributes*, uint32_t, uint32_t))
{
    LuaStackCheck check(state);
    // A missing sensor, a bit out of range and a clear bit all read as false; the script can't
    // tell them apart.
    PushBoolean(state, get(ResolveSensors(state), ReadIndex(state, 2), ReadIndex(state, 3)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// The list

// sensor.getCount ( hObject )
int GetCount(lua_State* state)
{
    LuaStackCheck check(state);
    // The SensorAPI qualifier is needed here and in the bindings below: the function of the same
    // name in this namespace hides the other one.
    PushUnsigned(state, SensorAPI::GetCount(ResolveSensors(state)));
    return check.Return(1);
}

// sensor.setActiveAt ( hObject, nIndex, bActive )
int SetActiveAt(lua_State* state)
{
    LuaStackCheck check(state);
    SensorAPI::SetActiveAt(ResolveSensors(state), ReadIndex(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// sensor.isActiveAt ( hObject, nIndex )
int IsActiveAt(lua_State* state)
{
    LuaStackCheck check(state);
    // Gives false, not nil, when the index addresses no sensor, unlike the getters built on
    // ReturnSensorValue.
    PushBoolean(state, SensorAPI::IsActiveAt(ResolveSensors(state), ReadIndex(state, 2)));
    return check.Return(1);
}

// sensor.setAllActive ( hObject, bActive )
int SetAllActive(lua_State* state)
{
    LuaStackCheck check(state);
    SensorAPI::SetAllActive(ResolveSensors(state), ReadBoolean(state, 2));
    return check.Return(0);
}

// sensor.removeAll ( hObject )
int RemoveAll(lua_State* state)
{
    LuaStackCheck check(state);
    SensorAPI::RemoveAll(ResolveSensors(state));
    return check.Return(0);
}

// sensor.removeAt ( hObject, nIndex )
int RemoveAt(lua_State* state)
{
    LuaStackCheck check(state);
    SensorAPI::RemoveAt(ResolveSensors(state), ReadIndex(state, 2));
    return check.Return(0);
}

// sensor.add ( hObject, kShapeType )
int Add(lua_State* state)
{
    LuaStackCheck check(state);
    // Resolves the object rather than its sensors, because an object without any has no attributes
    // to resolve yet.
    PushBoolean(state, SensorAPI::Add(ResolveObject(state, 1), ReadInteger(state, 2)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// One sensor

// sensor.getIDAt ( hObject, nIndex )
int GetIDAt(lua_State* state)
{
    // The lambda runs only when the sensor exists, so it needs no null test.
    return ReturnSensorValue(state, [state](const Sensor& sensor) { PushUnsigned(state, sensor.id); });
}

// sensor.setIDAt ( hObject, nIndex, nID )
int SetIDAt(lua_State* state)
{
    LuaStackCheck check(state);
    SensorAPI::SetIDAt(ResolveSensors(state), ReadIndex(state, 2), ReadIndex(state, 3));
    return check.Return(0);
}

// sensor.getShapeTypeAt ( hObject, nIndex )
int GetShapeTypeAt(lua_State* state)
{
    return ReturnSensorValue(state, [state](const Sensor& sensor) { PushUnsigned(state, sensor.shape); });
}

// sensor.setSphereCenterAt ( hObject, nIndex, x, y, z, kSpace )
int SetSphereCenterAt(lua_State* state) { return SetSensorPoint(state, SensorAPI::SetSphereCenterAt); }

// sensor.setSphereRadiusAt ( hObject, nIndex, nRadius ): not clamped.
int SetSphereRadiusAt(lua_State* state)
{
    LuaStackCheck check(state);
    SensorAPI::SetSphereRadiusAt(ResolveSensors(state), ReadIndex(state, 2), ReadNumber(state, 3));
    return check.Return(0);
}

// sensor.getSphereCenterAt ( hObject, nIndex, kSpace )
int GetSphereCenterAt(lua_State* state) { return ReturnSensorPoint(state, SensorAPI::GetSphereCenterAt); }

// sensor.getSphereRadiusAt ( hObject, nIndex ): in local units.
int GetSphereRadiusAt(lua_State* state)
{
    // The shape type isn't checked, so a sensor of another shape reports whatever radius it holds.
    return ReturnSensorValue(state, [state](const Sensor& sensor) { PushNumber(state, sensor.radius); });
}

// sensor.setBoxCenterAt ( hObject, nIndex, x, y, z, kSpace )
int SetBoxCenterAt(lua_State* state) { return SetSensorPoint(state, SensorAPI::SetBoxCenterAt); }

// sensor.setBoxSizeAt ( hObject, nIndex, sx, sy, sz )
int SetBoxSizeAt(lua_State* state)
{
    LuaStackCheck check(state);
    SensorAPI::SetBoxSizeAt(ResolveSensors(state), ReadIndex(state, 2), ReadVector3(state, 3));
    return check.Return(0);
}

// sensor.getBoxCenterAt ( hObject, nIndex, kSpace )
int GetBoxCenterAt(lua_State* state) { return ReturnSensorPoint(state, SensorAPI::GetBoxCenterAt); }

// sensor.getBoxSizeAt ( hObject, nIndex ): per axis, in local units.
int GetBoxSizeAt(lua_State* state)
{
    LuaStackCheck check(state);
    Vector3 size;
    // The size getter takes no space argument and so doesn't fit ReturnSensorPoint; the three nils
    // on failure are repeated here.
    if (!SensorAPI::GetBoxSizeAt(ResolveSensors(state), ReadIndex(state, 2), size))
        return check.Return(PushDefaults(state, "vvv"));
    return check.Return(PushVector3(state, size));
}

// sensor.setCategoryBitAt ( hObject, nIndex, nBit, bValue )
int SetCategoryBitAt(lua_State* state) { return SetBitAt(state, SensorAPI::SetCategoryBitAt); }

// sensor.getCategoryBitAt ( hObject, nIndex, nBit )
int GetCategoryBitAt(lua_State* state) { return GetBitAt(state, SensorAPI::GetCategoryBitAt); }

// sensor.setMaskBitAt ( hObject, nIndex, nBit, bValue )
int SetMaskBitAt(lua_State* state) { return SetBitAt(state, SensorAPI::SetMaskBitAt); }

// sensor.getMaskBitAt ( hObject, nIndex, nBit )
int GetMaskBitAt(lua_State* state) { return GetBitAt(state, SensorAPI::GetMaskBitAt); }

} // namespace SensorPackage

#include "Generated/AIScriptAPI_SensorTable.inc"

} // namespace EngineCore
} // namespace Orrery
