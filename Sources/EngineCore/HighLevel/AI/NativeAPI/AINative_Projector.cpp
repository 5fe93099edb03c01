// The natives of the script package "projector": thin readers around the
// same engine routines as the Lua bindings.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Projector.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace ProjectorNatives {

// Looks for projector attributes on the object in argument 0. The result can be null: SetDistance
// tests it itself, while the other natives pass it straight to ProjectorAPI, which therefore has
// to accept null.
ObjectProjectorAttributes* Projector(const AINativeArguments& in)
{
    return in.AttributesAs<ObjectProjectorAttributes>(0, Object::kTypeProjector);
}

int32_t SetColor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Three numbers follow the object, in arguments 1 to 3; no opacity is read here, as SetOpacity
    // handles that separately.
    ProjectorAPI::SetColor(Projector(in), in.Number(1), in.Number(2), in.Number(3));
    return 0;
}

int32_t GetColor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // GetColor is called even when there is no projector, so the colour reported in that case is
    // chosen by ProjectorAPI and not here.
    out.UnitColor(ProjectorAPI::GetColor(Projector(AINativeArguments(count, arguments))), false);
    return out.Count();
}

int32_t SetOpacity(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The number goes on as read. Any limit on it has to come from ProjectorAPI, since this
    // function applies none.
    ProjectorAPI::SetOpacity(Projector(in), in.Number(1));
    return 0;
}

int32_t SetFieldOfView(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    ProjectorAPI::SetFieldOfView(Projector(in), in.Number(1));
    return 0;
}

// Serves the minimum and maximum clip distance. It calls the attribute setter directly instead of
// going through ProjectorAPI, so it must test for null first. It does not compare the two
// distances with each other.
template <void (ObjectProjectorAttributes::*Set)(float)>
int32_t SetDistance(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (ObjectProjectorAttributes* projector = Projector(in))
        (projector->*Set)(in.Number(1));
    return 0;
}

// The getters of one number.
template <float (*Get)(const ObjectProjectorAttributes*)>
int32_t GetNumber(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // One number is written whether or not a projector was found, because Get receives the pointer
    // untested and supplies the fallback. A function used as Get must therefore handle null.
    out.Number(Get(Projector(AINativeArguments(count, arguments))));
    return out.Count();
}

int32_t SetMap(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Argument 1 is the map's name as text and argument 2 an integer that goes on unchanged; what
    // it selects is decided in ProjectorAPI.
    ProjectorAPI::SetMap(Projector(in), in.ReadString(1), in.Integer(2));
    return 0;
}

// Runs one MOVMovie action that takes and returns nothing, here Pause or Stop. A null movie makes
// the call do nothing, and the script gets no sign of it.
template <void (MOVMovie::*Act)()>
int32_t ActOnMovie(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    if (MOVMovie* movie = ProjectorAPI::GetMapMovie(Projector(AINativeArguments(count, arguments))))
        (movie->*Act)();
    return 0;
}

// Play answers whether it started; the native has no result for it.
int32_t PlayMovie(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // Play returns a value, so it does not fit ActOnMovie's void member pointer and needs this
    // separate function, though the lookup is the same.
    if (MOVMovie* movie = ProjectorAPI::GetMapMovie(Projector(AINativeArguments(count, arguments))))
        movie->Play();
    return 0;
}

int32_t SetClipMaskBit(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Argument 1 picks the bit and argument 2 its new state. Setter and getter both read the bit
    // through in.ClipMaskBit, so a given script number means the same bit in both.
    ProjectorAPI::SetClipMaskBit(Projector(in), in.ClipMaskBit(1), in.Boolean(2));
    return 0;
}

int32_t GetClipMaskBit(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // As in the other ProjectorAPI calls, a missing projector is passed on as null, and the answer
    // for it comes from there.
    out.Boolean(ProjectorAPI::GetClipMaskBit(Projector(in), in.ClipMaskBit(1)));
    return out.Count();
}

// Pause only pauses; stop pauses and rewinds.
const AINativeEntry kEntries[] = {
    {kSlot_projector_setColor, &SetColor},
    {kSlot_projector_getColor, &GetColor},
    {kSlot_projector_setOpacity, &SetOpacity},
    {kSlot_projector_getOpacity, &GetNumber<&ProjectorAPI::GetOpacity>},
    {kSlot_projector_setFieldOfView, &SetFieldOfView},
    {kSlot_projector_getFieldOfView, &GetNumber<&ProjectorAPI::GetFieldOfView>},
    {kSlot_projector_setMinClipDistance, &SetDistance<&ObjectProjectorAttributes::SetMinClipDistance>},
    {kSlot_projector_getMinClipDistance, &GetNumber<&ProjectorAPI::GetMinClipDistance>},
    {kSlot_projector_setMaxClipDistance, &SetDistance<&ObjectProjectorAttributes::SetMaxClipDistance>},
    {kSlot_projector_getMaxClipDistance, &GetNumber<&ProjectorAPI::GetMaxClipDistance>},
    {kSlot_projector_setMap, &SetMap},
    {kSlot_projector_playMapMovie, &PlayMovie},
    {kSlot_projector_pauseMapMovie, &ActOnMovie<&MOVMovie::Pause>},
    {kSlot_projector_stopMapMovie, &ActOnMovie<&MOVMovie::Stop>},
    {kSlot_projector_setClipMaskBit, &SetClipMaskBit},
    {kSlot_projector_getClipMaskBit, &GetClipMaskBit},
};

} // namespace ProjectorNatives

// Hands the engine the slot table above. A native missing from that table is not reported, even if
// its function exists.
AINativeEntryList GetNativesProjector() { return MakeNativeEntryList(ProjectorNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
