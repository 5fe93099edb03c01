#include "AIScriptAPI_PixelMap.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace PixelMapAPI {

Resource* GetLoadedPixelMap(const String& name)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    return factory && factory->IsResourceLoaded(kResourceTypePixelMap, name, String())
               ? factory->GetResource(kResourceTypePixelMap, name, String(), true)
               : nullptr;
}

const GFXPixelMap::Brush* FindBrush(const GFXPixelMap* map, const String& name)
{
    return map ? map->GetBrush(name) : nullptr;
}

bool CreateBrushFromTexture(GFXPixelMap* map, const String& brush, const String& texture)
{
    return map && texture.GetLength() != 0 &&
           map->CreateBrushFromTexture(brush, AIScriptAPIBinding::ResolveResourceName(texture));
}

} // namespace PixelMapAPI

namespace PixelMapPackage {

GFXPixelMap* ResolvePixelMap(lua_State* state, int slot)
{
    return static_cast<GFXPixelMap*>(ResolveHandle(state, slot, AIScriptHost::kHandlePixelMap));
}

// Four numbers from first on.
GFXColor ReadColor(lua_State* state, int first)
{
    return PackGFXColorUnclamped(ReadInteger(state, first), ReadInteger(state, first + 1),
                                 ReadInteger(state, first + 2), ReadInteger(state, first + 3));
}

int32_t ReadCoordinate(lua_State* state, int slot) { return PixelMapAPI::Coordinate(ReadInteger(state, slot)); }

uint8_t ReadMode(lua_State* state, int slot) { return PixelMapAPI::Mode(ReadInteger(state, slot)); }

const GFXPixelMap::Brush* FindBrush(lua_State* state)
{
    return PixelMapAPI::FindBrush(ResolvePixelMap(state, 1), ReadString(state, 2));
}

// A side of the map's brush named in slot 2; nil without one.
int ReturnBrushSide(lua_State* state, uint16_t GFXPixelMap::Brush::*side)
{
    LuaStackCheck check(state);
    if (const GFXPixelMap::Brush* brush = FindBrush(state))
        PushUnsigned(state, brush->*side);
    else
        lua_pushnil(state);
    return check.Return(1);
}

template <typename Action>
int WithPixelMap(lua_State* state, Action action)
{
    LuaStackCheck check(state);
    if (GFXPixelMap* map = ResolvePixelMap(state, 1))
        action(*map);
    return check.Return(0);
}

int ReturnBoolean(lua_State* state, bool value)
{
    LuaStackCheck check(state);
    PushBoolean(state, value);
    return check.Return(1);
}

// pixelmap.getWidth ( hPixelMap )
int GetWidth(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXPixelMap* map = ResolvePixelMap(state, 1))
        PushUnsigned(state, map->GetWidth());
    else
        lua_pushnil(state);
    return check.Return(1);
}

// pixelmap.getHeight ( hPixelMap )
int GetHeight(lua_State* state)
{
    LuaStackCheck check(state);
    if (GFXPixelMap* map = ResolvePixelMap(state, 1))
        PushUnsigned(state, map->GetHeight());
    else
        lua_pushnil(state);
    return check.Return(1);
}

// pixelmap.lock ( hPixelMap )
int Lock(lua_State* state)
{
    GFXPixelMap* map = ResolvePixelMap(state, 1);
    return ReturnBoolean(state, map && map->Lock());
}

// pixelmap.unlock ( hPixelMap ): the changes go up to the texture.
int Unlock(lua_State* state)
{
    return WithPixelMap(state, [](GFXPixelMap& map) { map.Unlock(true); });
}

// pixelmap.setPixel ( hPixelMap, nX, nY, nRed, nGreen, nBlue, nAlpha ):
// stored as given, whatever the blend mode.
int SetPixel(lua_State* state)
{
    return WithPixelMap(state, [state](GFXPixelMap& map) {
        map.SetPixel(ReadCoordinate(state, 2), ReadCoordinate(state, 3), ReadColor(state, 4));
    });
}

// pixelmap.getPixel ( hPixelMap, nX, nY ): no lock needed; nothing is read
// outside the map.
int GetPixel(lua_State* state)
{
    LuaStackCheck check(state);
    GFXPixelMap* map = ResolvePixelMap(state, 1);
    const uint32_t x = static_cast<uint32_t>(ReadCoordinate(state, 2));
    const uint32_t y = static_cast<uint32_t>(ReadCoordinate(state, 3));
    GFXColor color = 0;
    if (!map || !map->GetPixel(x, y, color))
        return check.Return(PushDefaults(state, "vvvv"));
    PushUnsigned(state, GFXColorRed(color));
    PushUnsigned(state, GFXColorGreen(color));
    PushUnsigned(state, GFXColorBlue(color));
    PushUnsigned(state, GFXColorAlpha(color));
    return check.Return(4);
}

// pixelmap.createBrushFromTexture ( hPixelMap, sBrush, sTexture )
int CreateBrushFromTexture(lua_State* state)
{
    return ReturnBoolean(state, PixelMapAPI::CreateBrushFromTexture(ResolvePixelMap(state, 1), ReadString(state, 2),
                                                                    ReadString(state, 3)));
}

// pixelmap.createBrushFromRectangle ( hPixelMap, sBrush, nX1, nY1, nX2, nY2 )
int CreateBrushFromRectangle(lua_State* state)
{
    GFXPixelMap* map = ResolvePixelMap(state, 1);
    return ReturnBoolean(state, map && map->CreateBrushFromRectangle(ReadString(state, 2), ReadCoordinate(state, 3),
                                                                     ReadCoordinate(state, 4), ReadCoordinate(state, 5),
                                                                     ReadCoordinate(state, 6)));
}

// pixelmap.destroyBrush ( hPixelMap, sBrush )
int DestroyBrush(lua_State* state)
{
    return WithPixelMap(state, [state](GFXPixelMap& map) { map.DestroyBrush(ReadString(state, 2)); });
}

// pixelmap.getBrushCount ( hPixelMap )
int GetBrushCount(lua_State* state)
{
    LuaStackCheck check(state);
    GFXPixelMap* map = ResolvePixelMap(state, 1);
    PushUnsigned(state, map ? map->GetBrushCount() : 0u);
    return check.Return(1);
}

// pixelmap.getBrushOrigin ( hPixelMap, sBrush )
int GetBrushOrigin(lua_State* state)
{
    LuaStackCheck check(state);
    const GFXPixelMap::Brush* brush = FindBrush(state);
    if (!brush)
        return check.Return(PushDefaults(state, "vv"));
    PushUnsigned(state, brush->originX);
    PushUnsigned(state, brush->originY);
    return check.Return(2);
}

// pixelmap.setBrushOrigin ( hPixelMap, sBrush, nX, nY )
int SetBrushOrigin(lua_State* state)
{
    return WithPixelMap(state, [state](GFXPixelMap& map) {
        map.SetBrushOrigin(ReadString(state, 2), static_cast<uint32_t>(ReadCoordinate(state, 3)),
                           static_cast<uint32_t>(ReadCoordinate(state, 4)));
    });
}

// pixelmap.getBrushWidth ( hPixelMap, sBrush )
int GetBrushWidth(lua_State* state) { return ReturnBrushSide(state, &GFXPixelMap::Brush::width); }

// pixelmap.getBrushHeight ( hPixelMap, sBrush )
int GetBrushHeight(lua_State* state) { return ReturnBrushSide(state, &GFXPixelMap::Brush::height); }

// pixelmap.setPenColor ( hPixelMap, nRed, nGreen, nBlue, nAlpha )
int SetPenColor(lua_State* state)
{
    return WithPixelMap(state, [state](GFXPixelMap& map) { map.SetPenColor(ReadColor(state, 2)); });
}

// pixelmap.setPenBrush ( hPixelMap, sBrush ): the brush need exist only when drawing.
int SetPenBrush(lua_State* state)
{
    return WithPixelMap(state, [state](GFXPixelMap& map) { map.SetPenBrush(ReadString(state, 2)); });
}

// pixelmap.setPenMode ( hPixelMap, kPenMode )
int SetPenMode(lua_State* state)
{
    return WithPixelMap(state, [state](GFXPixelMap& map) { map.SetPenMode(ReadMode(state, 2)); });
}

// pixelmap.setFillColor ( hPixelMap, nRed, nGreen, nBlue, nAlpha )
int SetFillColor(lua_State* state)
{
    return WithPixelMap(state, [state](GFXPixelMap& map) { map.SetFillColor(ReadColor(state, 2)); });
}

// pixelmap.setFillBrush ( hPixelMap, sBrush )
int SetFillBrush(lua_State* state)
{
    return WithPixelMap(state, [state](GFXPixelMap& map) { map.SetFillBrush(ReadString(state, 2)); });
}

// pixelmap.setFillMode ( hPixelMap, kFillMode )
int SetFillMode(lua_State* state)
{
    return WithPixelMap(state, [state](GFXPixelMap& map) { map.SetFillMode(ReadMode(state, 2)); });
}

// pixelmap.setBlendMode ( hPixelMap, kBlendMode )
int SetBlendMode(lua_State* state)
{
    return WithPixelMap(state, [state](GFXPixelMap& map) { map.SetBlendMode(ReadMode(state, 2)); });
}

// pixelmap.drawPoint ( hPixelMap, nX, nY )
int DrawPoint(lua_State* state)
{
    return WithPixelMap(state,
                        [state](GFXPixelMap& map) { map.DrawPoint(ReadCoordinate(state, 2), ReadCoordinate(state, 3)); });
}

// pixelmap.drawLine ( hPixelMap, nX1, nY1, nX2, nY2 )
int DrawLine(lua_State* state)
{
    return WithPixelMap(state, [state](GFXPixelMap& map) {
        map.DrawLine(ReadCoordinate(state, 2), ReadCoordinate(state, 3), ReadCoordinate(state, 4),
                     ReadCoordinate(state, 5));
    });
}

// pixelmap.drawRectangle ( hPixelMap, nX1, nY1, nX2, nY2 )
int DrawRectangle(lua_State* state)
{
    return WithPixelMap(state, [state](GFXPixelMap& map) {
        map.DrawRectangle(ReadCoordinate(state, 2), ReadCoordinate(state, 3), ReadCoordinate(state, 4),
                          ReadCoordinate(state, 5));
    });
}

// pixelmap.saveToTexture ( hPixelMap, sName ): the name is the cache file's,
// as it is.
int SaveToTexture(lua_State* state)
{
    GFXPixelMap* map = ResolvePixelMap(state, 1);
    return ReturnBoolean(state, map && map->SaveToTexture(ReadString(state, 2)));
}

// pixelmap.getResourceHandle ( sName ): only a map already loaded under
// exactly that name; the handle holds no reference of its own.
int GetResourceHandle(lua_State* state)
{
    LuaStackCheck check(state);
    if (Resource* map = PixelMapAPI::GetLoadedPixelMap(ReadString(state, 1)))
    {
        PushHandle(state, AIScriptHost::kHandlePixelMap, map);
        map->Release();
    }
    else
    {
        lua_pushnil(state);
    }
    return check.Return(1);
}

} // namespace PixelMapPackage

#include "Generated/AIScriptAPI_PixelMapTable.inc"

} // namespace EngineCore
} // namespace Orrery
