#include "AIScriptAPI_Light.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace LightAPI {

namespace {
// The clip mask is 16 bits wide.
const uint32_t kClipMaskBits = 16;

// Only the low byte of a bit number counts (256 is bit 0, 259 bit 3); of
// what is left, bits past the 16-bit mask name none.
uint16_t ClipMaskBit(uint32_t bit)
{
    bit &= 0xFFu;
    return bit < kClipMaskBits ? static_cast<uint16_t>(1u << bit) : 0;
}
} // namespace

bool GetFlag(const ObjectLightAttributes* light, uint32_t flag) { return light && (light->GetFlags() & flag) != 0; }

void SetFlag(ObjectLightAttributes* light, uint32_t flag, bool on)
{
    if (light)
        light->SetFlags(on ? (light->GetFlags() | flag) : (light->GetFlags() & ~flag));
}

void SetColor(ObjectLightAttributes* light, float red, float green, float blue)
{
    if (light)
        light->SetColor(MakeGFXColor(AIScriptAPIBinding::UnitToByte(red), AIScriptAPIBinding::UnitToByte(green),
                                     AIScriptAPIBinding::UnitToByte(blue), 255));
}

uint32_t GetColor(const ObjectLightAttributes* light) { return light ? light->GetColor() : 0; }

void SetClipMaskBit(ObjectLightAttributes* light, uint32_t bit, bool on)
{
    const uint16_t mask = ClipMaskBit(bit);
    if (light && mask)
        light->SetClipMask(on ? (light->GetClipMask() | mask) : (light->GetClipMask() & ~mask));
}

bool GetClipMaskBit(const ObjectLightAttributes* light, uint32_t bit)
{
    return light && (light->GetClipMask() & ClipMaskBit(bit)) != 0;
}

const float* GetShadowClipRectangle(const ObjectLightAttributes* light)
{
    static const float kWhole[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    return light ? light->GetShadowClipRectangle() : kWhole;
}

} // namespace LightAPI

// Named, not anonymous: unity builds put packages into one file.
namespace LightPackage {

// The light attributes of the object in slot 1; null for a bad handle or an
// object without the light bit.
ObjectLightAttributes* ResolveLight(lua_State* state)
{
    return ResolveAttributes<ObjectLightAttributes>(state, 1, Object::kTypeLight);
}

int PushFlag(lua_State* state, uint32_t flag)
{
    LuaStackCheck check(state);
    PushBoolean(state, LightAPI::GetFlag(ResolveLight(state), flag));
    return check.Return(1);
}

int SetFlagFromSlot2(lua_State* state, uint32_t flag)
{
    LuaStackCheck check(state);
    LightAPI::SetFlag(ResolveLight(state), flag, ReadBoolean(state, 2));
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
    LightAPI::SetColor(ResolveLight(state), ReadNumber(state, 2), ReadNumber(state, 3), ReadNumber(state, 4));
    return check.Return(0);
}

// light.getColor ( hObject )
int GetColor(lua_State* state)
{
    LuaStackCheck check(state);
    // The alpha byte is not returned.
    return check.Return(PushUnitColor(state, LightAPI::GetColor(ResolveLight(state)), false));
}

// light.setClipMaskBit ( hObject, nBit, bValue )
int SetClipMaskBit(lua_State* state)
{
    LuaStackCheck check(state);
    LightAPI::SetClipMaskBit(ResolveLight(state), ReadIndex(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// light.getClipMaskBit ( hObject, nBit )
int GetClipMaskBit(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, LightAPI::GetClipMaskBit(ResolveLight(state), ReadIndex(state, 2)));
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
    const float* rectangle = LightAPI::GetShadowClipRectangle(ResolveLight(state));
    for (int i = 0; i < 4; ++i)
        PushNumber(state, rectangle[i]);
    return check.Return(4);
}

} // namespace LightPackage

#include "Generated/AIScriptAPI_LightTable.inc"

} // namespace EngineCore
} // namespace Orrery
