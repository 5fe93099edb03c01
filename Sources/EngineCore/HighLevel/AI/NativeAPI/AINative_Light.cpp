// The natives of the script package "light": thin readers around the same
// engine routines as the Lua bindings.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Light.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace LightNatives {

// Lets scripts read and change the attributes of a light object. Light turns the object in
// argument 0 into its light attributes, or null, and the remaining arguments start at 1. Most
// natives pass that pointer on to LightAPI untested, so its routines have to cope with null; the
// natives that call the attributes directly test it themselves. Setters return 0 results, getters
// the count kept by AINativeResults. kEntries maps the functions to slots, with the flag natives
// made from two templates.
ObjectLightAttributes* Light(const AINativeArguments& in)
{
    return in.AttributesAs<ObjectLightAttributes>(0, Object::kTypeLight);
}

// Without a light the result is nil and not a number, which keeps that case apart from every kind.
int32_t GetType(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    if (const ObjectLightAttributes* light = Light(AINativeArguments(count, arguments)))
        out.Unsigned(light->GetKind());
    else
        out.Nil();
    return out.Count();
}

// The flag is fixed at compile time, so one body serves the dynamic and the active query. A null
// light goes to LightAPI::GetFlag, which decides the answer.
template <uint32_t Flag>
int32_t IsFlag(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Boolean(LightAPI::GetFlag(Light(AINativeArguments(count, arguments)), Flag));
    return out.Count();
}

// Counterpart of IsFlag; both must be given the same constant in kEntries for a script to read
// back what it set.
template <uint32_t Flag>
int32_t SetFlag(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    LightAPI::SetFlag(Light(in), Flag, in.Boolean(1));
    return 0;
}

int32_t SetColor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Three separate numbers follow the light, and no range is enforced here.
    LightAPI::SetColor(Light(in), in.Number(1), in.Number(2), in.Number(3));
    return 0;
}

int32_t GetColor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // The number of results is whatever UnitColor writes, which is why the count is taken from
    // out.
    out.UnitColor(LightAPI::GetColor(Light(AINativeArguments(count, arguments))), false);
    return out.Count();
}

int32_t SetClipMaskBit(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The bit number is read with Index, as in GetClipMaskBit, so both natives number the bits
    // alike.
    LightAPI::SetClipMaskBit(Light(in), in.Index(1), in.Boolean(2));
    return 0;
}

int32_t GetClipMaskBit(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(LightAPI::GetClipMaskBit(Light(in), in.Index(1)));
    return out.Count();
}

int32_t SetShadowClipRectangle(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The setter is a member of the attributes, with no LightAPI routine in between, so the null
    // test has to be made here.
    if (ObjectLightAttributes* light = Light(in))
        light->SetShadowClipRectangle(in.Number(1), in.Number(2), in.Number(3), in.Number(4));
    return 0;
}

int32_t GetShadowClipRectangle(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // The pointer is read without a test, so LightAPI has to supply four floats even for a null
    // light.
    const float* rectangle = LightAPI::GetShadowClipRectangle(Light(AINativeArguments(count, arguments)));
    // The rectangle leaves as four numbers, rectangle[0] first and rectangle[3] last, which makes
    // the returned count 4.
    for (int i = 0; i < 4; ++i)
        out.Number(rectangle[i]);
    return out.Count();
}

// The dynamic and active flags each appear twice, once to read and once to write; change such a
// pair together.
const AINativeEntry kEntries[] = {
    {kSlot_light_getType, &GetType},
    {kSlot_light_isDynamic, &IsFlag<ObjectLightAttributes::kFlagDynamic>},
    {kSlot_light_isActive, &IsFlag<ObjectLightAttributes::kFlagActive>},
    {kSlot_light_setActive, &SetFlag<ObjectLightAttributes::kFlagActive>},
    {kSlot_light_setColor, &SetColor},
    {kSlot_light_getColor, &GetColor},
    {kSlot_light_setClipMaskBit, &SetClipMaskBit},
    {kSlot_light_getClipMaskBit, &GetClipMaskBit},
    {kSlot_light_setDynamic, &SetFlag<ObjectLightAttributes::kFlagDynamic>},
    {kSlot_light_setDynamicShadowsViewSpaceClipRectangle, &SetShadowClipRectangle},
    {kSlot_light_getDynamicShadowsViewSpaceClipRectangle, &GetShadowClipRectangle},
};

} // namespace LightNatives

AINativeEntryList GetNativesLight() { return MakeNativeEntryList(LightNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
