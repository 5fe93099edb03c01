#include "AIScriptAPI_Light.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace LightPackage {

// The clip mask is 16 bits wide.
const uint32_t kClipMaskBits = 16;

// The light attributes of the object in slot 1; null for a bad handle or an
// object without the light bit.
ObjectLightAttributes* ResolveLight(lua_State* state)
{
    return ResolveAttributes<ObjectLightAttributes>(state, 1, Object::kTypeLight);
}

// The clip-mask bit in the slot: only the low 8 bits of the number count,
// and a bit past the mask is none (0).
uint16_t ReadClipMaskBit(lua_State* state, int slot)
{
    const uint32_t bit = ReadIndex(state, slot) & 0xFFu;
    return bit < kClipMaskBits ? static_cast<uint16_t>(1u << bit) : 0;
}

void SetFlag(ObjectLightAttributes* light, uint32_t flag, bool on)
{
    light->SetFlags(on ? (light->GetFlags() | flag) : (light->GetFlags() & ~flag));
}

int PushFlag(lua_State* state, uint32_t flag)
{
    LuaStackCheck check(state);
    const ObjectLightAttributes* light = ResolveLight(state);
    PushBoolean(state, light && (light->GetFlags() & flag) != 0);
    return check.Return(1);
}

int SetFlagFromSlot2(lua_State* state, uint32_t flag)
{
    LuaStackCheck check(state);
    if (ObjectLightAttributes* light = ResolveLight(state))
        SetFlag(light, flag, ReadBoolean(state, 2));
    return check.Return(0);
}

// light.getType ( hObject )
int GetType(lua_State* state)
{
    LuaStackCheck check(state);
    if (const ObjectLightAttributes* light = ResolveLight(state))
        PushUnsigned(state, light->GetKind());
    else
        lua_pushnil(state);
    return check.Return(1);
}

// light.isDynamic ( hObject )
int IsDynamic(lua_State* state) { return PushFlag(state, ObjectLightAttributes::kFlagDynamic); }

// light.setDynamic ( hObject, bDynamic )
int SetDynamic(lua_State* state) { return SetFlagFromSlot2(state, ObjectLightAttributes::kFlagDynamic); }

// light.isActive ( hObject )
int IsActive(lua_State* state) { return PushFlag(state, ObjectLightAttributes::kFlagActive); }

// light.setActive ( hObject, bActive )
int SetActive(lua_State* state) { return SetFlagFromSlot2(state, ObjectLightAttributes::kFlagActive); }

// light.setColor ( hObject, nRed, nGreen, nBlue )
int SetColor(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectLightAttributes* light = ResolveLight(state))
        light->SetColor(MakeGFXColor(UnitToByte(ReadNumber(state, 2)), UnitToByte(ReadNumber(state, 3)),
                                     UnitToByte(ReadNumber(state, 4)), 255));
    return check.Return(0);
}

// light.getColor ( hObject )
int GetColor(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectLightAttributes* light = ResolveLight(state);
    // Black by default; the alpha byte is not returned.
    return check.Return(PushUnitColor(state, light ? light->GetColor() : 0, false));
}

// light.setClipMaskBit ( hObject, nBit, bValue )
int SetClipMaskBit(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectLightAttributes* light = ResolveLight(state);
    const uint16_t bit = ReadClipMaskBit(state, 2);
    if (light && bit)
    {
        const uint16_t mask = light->GetClipMask();
        light->SetClipMask(ReadBoolean(state, 3) ? (mask | bit) : (mask & ~bit));
    }
    return check.Return(0);
}

// light.getClipMaskBit ( hObject, nBit )
int GetClipMaskBit(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectLightAttributes* light = ResolveLight(state);
    PushBoolean(state, light && (light->GetClipMask() & ReadClipMaskBit(state, 2)) != 0);
    return check.Return(1);
}

// light.setDynamicShadowsViewSpaceClipRectangle ( hObject, nMinX, nMinY, nMaxX, nMaxY )
int SetDynamicShadowsViewSpaceClipRectangle(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectLightAttributes* light = ResolveLight(state))
        light->SetShadowClipRectangle(ReadNumber(state, 2), ReadNumber(state, 3), ReadNumber(state, 4),
                                      ReadNumber(state, 5));
    return check.Return(0);
}

// light.getDynamicShadowsViewSpaceClipRectangle ( hObject )
int GetDynamicShadowsViewSpaceClipRectangle(lua_State* state)
{
    LuaStackCheck check(state);
    static const float kWhole[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    const ObjectLightAttributes* light = ResolveLight(state);
    const float* rectangle = light ? light->GetShadowClipRectangle() : kWhole;
    for (int i = 0; i < 4; ++i)
        PushNumber(state, rectangle[i]);
    return check.Return(4);
}

} // namespace LightPackage

#include "Generated/AIScriptAPI_LightTable.inc"

} // namespace EngineCore
} // namespace Orrery
