// The natives of the script package "sensor": thin readers around the same
// engine routines as the Lua bindings.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Sensor.h"
#include "EngineCore/HighLevel/Object/Object.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace SensorNatives {

// Short name for the nested type, used by the natives that read a sensor's fields directly instead
// of going through a SensorAPI getter.
typedef ObjectSensorAttributes::Sensor Sensor;

// Argument 0 is the script's object, so a native's own arguments start at 1. No native here tests
// the pointer; what AttributesAs yields goes to SensorAPI as it is.
ObjectSensorAttributes* Sensors(const AINativeArguments& in)
{
    // The template type and the type constant form a pair: the constant says which kind of object
    // is wanted, the template type how its attributes are then read. Change both or neither.
    return in.AttributesAs<ObjectSensorAttributes>(0, Object::kTypeSensor);
}

// Null is how callers learn that there is no such sensor. The pointer is used at once and never
// kept, since a later removal could make it stale.
const Sensor* SensorAt(const AINativeArguments& in) { return SensorAPI::GetSensorAt(Sensors(in), in.Index(1)); }

int32_t GetCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // The unnamed argument reader lives until the end of this statement, which is long enough
    // because Sensors has finished with it by then.
    out.Unsigned(SensorAPI::GetCount(Sensors(AINativeArguments(count, arguments))));
    return out.Count();
}

// The results parameter has no name because a setter writes nothing; arguments are object, sensor
// index, flag.
int32_t SetActiveAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    SensorAPI::SetActiveAt(Sensors(in), in.Index(1), in.Boolean(2));
    // The return value is the number of results written, so a native without results must return 0
    // and the others out.Count().
    return 0;
}

int32_t IsActiveAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // A boolean is written in every case, so the script can't tell an inactive sensor from a
    // missing one by nil, as it can with GetIDAt.
    out.Boolean(SensorAPI::IsActiveAt(Sensors(in), in.Index(1)));
    return out.Count();
}

int32_t SetAllActive(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // No index comes first here, so the flag is argument 1, not 2 as in SetActiveAt.
    SensorAPI::SetAllActive(Sensors(in), in.Boolean(1));
    return 0;
}

int32_t RemoveAll(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    SensorAPI::RemoveAll(Sensors(AINativeArguments(count, arguments)));
    return 0;
}

int32_t RemoveAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    SensorAPI::RemoveAt(Sensors(in), in.Index(1));
    return 0;
}

int32_t Add(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // This passes the object itself and not its attributes, so the native doesn't go through
    // Sensors first. SensorAPI decides whether the sensor can be added, and the script gets that
    // answer as a boolean.
    out.Boolean(SensorAPI::Add(in.ReadObject(0), in.Integer(1)));
    return out.Count();
}

int32_t GetIDAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // Nil keeps a missing sensor apart from a valid id of zero: a sensor with id 0 gives 0, an
    // index without a sensor gives nil.
    if (const Sensor* sensor = SensorAt(AINativeArguments(count, arguments)))
        out.Unsigned(sensor->id);
    else
        out.Nil();
    return out.Count();
}

int32_t SetIDAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Both the sensor index and the new id are read with Index, in that order; swapping them would
    // still compile.
    SensorAPI::SetIDAt(Sensors(in), in.Index(1), in.Index(2));
    return 0;
}

int32_t GetShapeTypeAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // The shape is written as a plain number, with nil for no sensor, so the script compares it
    // with numeric values.
    if (const Sensor* sensor = SensorAt(AINativeArguments(count, arguments)))
        out.Unsigned(sensor->shape);
    else
        out.Nil();
    return out.Count();
}

// The setter is a template parameter, so each instantiation is an ordinary function with the
// native signature and can stand in kEntries. It serves both sphere and box centers.
template <void (*Set)(ObjectSensorAttributes*, uint32_t, const Vector3&, Space)>
int32_t SetPoint(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The vector takes arguments 2 to 4, which puts the space at 5: for (object, 3, 1, 2, 0,
    // space) the index is 3 and the point (1, 2, 0).
    Set(Sensors(in), in.Index(1), in.ReadVector3(2), in.ReadSpace(5));
    return 0;
}

// Counterpart of SetPoint. With no vector passed in, the space moves up to argument 2.
template <bool (*Get)(const ObjectSensorAttributes*, uint32_t, Space, Vector3&)>
int32_t GetPoint(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    Vector3 point;
    // Get fills the point only as far as its boolean says, so the point is written on true alone.
    // The other branch writes defaults for the same three coordinates, which keeps the result list
    // the same length.
    if (Get(Sensors(in), in.Index(1), in.ReadSpace(2), point))
        out.Vector(point);
    else
        out.Defaults("vvv");
    return out.Count();
}

int32_t SetSphereRadiusAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // A radius is a single number without a space argument, unlike the center set through
    // SetPoint.
    SensorAPI::SetSphereRadiusAt(Sensors(in), in.Index(1), in.Number(2));
    return 0;
}

int32_t GetSphereRadiusAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // The shape is not consulted: whichever sensor is found gives its radius field, so nil means
    // no sensor, not a sensor of another shape.
    if (const Sensor* sensor = SensorAt(AINativeArguments(count, arguments)))
        out.Number(sensor->radius);
    else
        out.Nil();
    return out.Count();
}

int32_t SetBoxSizeAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The size takes arguments 2 to 4, and no space follows it as it does for the center.
    SensorAPI::SetBoxSizeAt(Sensors(in), in.Index(1), in.ReadVector3(2));
    return 0;
}

int32_t GetBoxSizeAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    Vector3 size;
    // The size comes through a SensorAPI getter with a success flag, so a failed read gives three
    // defaults, not the single nil of GetSphereRadiusAt.
    if (SensorAPI::GetBoxSizeAt(Sensors(in), in.Index(1), size))
        out.Vector(size);
    else
        out.Defaults("vvv");
    return out.Count();
}

// Shared by the category and mask bits, which differ only in the routine given as Set.
template <void (*Set)(ObjectSensorAttributes*, uint32_t, uint32_t, bool)>
int32_t SetBit(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Argument 2 is handed on as a bit number, unshifted and without a range test here; the flag
    // follows at 3.
    Set(Sensors(in), in.Index(1), in.Index(2), in.Boolean(3));
    return 0;
}

template <bool (*Get)(const ObjectSensorAttributes*, uint32_t, uint32_t)>
int32_t GetBit(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // One boolean is written whatever the index and bit are, so no nil marks a missing sensor.
    out.Boolean(Get(Sensors(in), in.Index(1), in.Index(2)));
    return out.Count();
}

// Ties each script slot to its native. Every native has the same signature, so the compiler can't
// notice a function under the wrong slot; check the pairs by eye, above all the template
// instantiations, where sphere and box or category and mask differ by one name.
const AINativeEntry kEntries[] = {
    {kSlot_sensor_getCount, &GetCount},
    {kSlot_sensor_setActiveAt, &SetActiveAt},
    {kSlot_sensor_isActiveAt, &IsActiveAt},
    {kSlot_sensor_setAllActive, &SetAllActive},
    {kSlot_sensor_removeAll, &RemoveAll},
    {kSlot_sensor_removeAt, &RemoveAt},
    {kSlot_sensor_add, &Add},
    {kSlot_sensor_getIDAt, &GetIDAt},
    {kSlot_sensor_setIDAt, &SetIDAt},
    {kSlot_sensor_getShapeTypeAt, &GetShapeTypeAt},
    {kSlot_sensor_setSphereCenterAt, &SetPoint<SensorAPI::SetSphereCenterAt>},
    {kSlot_sensor_setSphereRadiusAt, &SetSphereRadiusAt},
    {kSlot_sensor_getSphereCenterAt, &GetPoint<SensorAPI::GetSphereCenterAt>},
    {kSlot_sensor_getSphereRadiusAt, &GetSphereRadiusAt},
    {kSlot_sensor_setBoxCenterAt, &SetPoint<SensorAPI::SetBoxCenterAt>},
    {kSlot_sensor_setBoxSizeAt, &SetBoxSizeAt},
    {kSlot_sensor_getBoxCenterAt, &GetPoint<SensorAPI::GetBoxCenterAt>},
    {kSlot_sensor_getBoxSizeAt, &GetBoxSizeAt},
    {kSlot_sensor_setCategoryBitAt, &SetBit<SensorAPI::SetCategoryBitAt>},
    {kSlot_sensor_getCategoryBitAt, &GetBit<SensorAPI::GetCategoryBitAt>},
    {kSlot_sensor_setMaskBitAt, &SetBit<SensorAPI::SetMaskBitAt>},
    {kSlot_sensor_getMaskBitAt, &GetBit<SensorAPI::GetMaskBitAt>},
};

} // namespace SensorNatives

// kEntries has static storage, so a list that refers to it stays valid after this function
// returns.
AINativeEntryList GetNativesSensor() { return MakeNativeEntryList(SensorNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
