#include "AIScriptAPI_Projector.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace ProjectorPackage {

// The clip mask holds bits 0 to 15.
const uint32_t kClipMaskBits = 16;

ObjectProjectorAttributes* ResolveProjector(lua_State* state)
{
    return ResolveAttributes<ObjectProjectorAttributes>(state, 1, Object::kTypeProjector);
}

// The movie the projector casts; null for any other map.
MOVMovie* MapMovie(lua_State* state)
{
    ObjectProjectorAttributes* projector = ResolveProjector(state);
    return projector && projector->GetMapType() == ObjectProjectorAttributes::kMapTypeMovie
               ? static_cast<MOVMovie*>(projector->GetMap())
               : nullptr;
}

// ---------------------------------------------------------------------------
// Colour, projection and clip mask

// projector.setColor ( hObject, nRed, nGreen, nBlue ): the opacity byte stays.
// A channel is trunc(c x 255) saturated to 0..255, so 2 and 200 both give 255.
int SetColor(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectProjectorAttributes* projector = ResolveProjector(state))
        projector->SetColor(MakeGFXColor(UnitToByte(ReadNumber(state, 2)), UnitToByte(ReadNumber(state, 3)),
                                         UnitToByte(ReadNumber(state, 4)), GFXColorAlpha(projector->GetColor())));
    return check.Return(0);
}

// projector.getColor ( hObject )
int GetColor(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectProjectorAttributes* projector = ResolveProjector(state);
    return check.Return(projector ? PushUnitColor(state, projector->GetColor(), false) : PushDefaults(state, "nnn"));
}

// projector.setOpacity ( hObject, nOpacity ): the colour bytes stay.
int SetOpacity(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectProjectorAttributes* projector = ResolveProjector(state))
        projector->SetColor((projector->GetColor() & 0xFFFFFF00u) | UnitToByte(ReadNumber(state, 2)));
    return check.Return(0);
}

// projector.getOpacity ( hObject )
int GetOpacity(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectProjectorAttributes* projector = ResolveProjector(state);
    PushNumber(state, projector ? ByteToUnit(GFXColorAlpha(projector->GetColor())) : 0.0f);
    return check.Return(1);
}

// projector.setFieldOfView ( hObject, nAngle ): degrees.
int SetFieldOfView(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectProjectorAttributes* projector = ResolveProjector(state))
        projector->SetFieldOfView(ReadNumber(state, 2) * kDegreesToRadians);
    return check.Return(0);
}

// projector.getFieldOfView ( hObject ): degrees.
int GetFieldOfView(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectProjectorAttributes* projector = ResolveProjector(state);
    PushNumber(state, projector ? projector->GetFieldOfView() * kRadiansToDegrees : 0.0f);
    return check.Return(1);
}

// projector.setMinClipDistance ( hObject, nDistance )
int SetMinClipDistance(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectProjectorAttributes* projector = ResolveProjector(state))
        projector->SetMinClipDistance(ReadNumber(state, 2));
    return check.Return(0);
}

// projector.getMinClipDistance ( hObject )
int GetMinClipDistance(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectProjectorAttributes* projector = ResolveProjector(state);
    PushNumber(state, projector ? projector->GetMinClipDistance() : 0.0f);
    return check.Return(1);
}

// projector.setMaxClipDistance ( hObject, nDistance )
int SetMaxClipDistance(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectProjectorAttributes* projector = ResolveProjector(state))
        projector->SetMaxClipDistance(ReadNumber(state, 2));
    return check.Return(0);
}

// projector.getMaxClipDistance ( hObject )
int GetMaxClipDistance(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectProjectorAttributes* projector = ResolveProjector(state);
    PushNumber(state, projector ? projector->GetMaxClipDistance() : 0.0f);
    return check.Return(1);
}

// projector.setClipMaskBit ( hObject, nBit, bValue )
int SetClipMaskBit(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectProjectorAttributes* projector = ResolveProjector(state);
    const uint32_t bit = ReadIndex(state, 2);
    if (projector && bit < kClipMaskBits)
    {
        const uint16_t mask = static_cast<uint16_t>(1u << bit);
        const uint16_t bits = projector->GetClipMask();
        projector->SetClipMask(ReadBoolean(state, 3) ? static_cast<uint16_t>(bits | mask)
                                                     : static_cast<uint16_t>(bits & ~mask));
    }
    return check.Return(0);
}

// projector.getClipMaskBit ( hObject, nBit )
int GetClipMaskBit(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectProjectorAttributes* projector = ResolveProjector(state);
    const uint32_t bit = ReadIndex(state, 2);
    PushBoolean(state, projector && bit < kClipMaskBits && (projector->GetClipMask() & (1u << bit)) != 0);
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// The map

// projector.setMap ( hObject, sMapName, kMapType ): an empty name clears
// whatever the type; an unknown type, or a map that cannot be had, leaves
// the map as it is.
int SetMap(lua_State* state)
{
    LuaStackCheck check(state);
    ObjectProjectorAttributes* projector = ResolveProjector(state);
    if (!projector)
        return check.Return(0);
    size_t length = 0;
    ReadText(state, 2, &length);
    if (length == 0)
    {
        projector->ClearMap();
        return check.Return(0);
    }
    const int32_t type = ReadInteger(state, 3);
    if (type < ObjectProjectorAttributes::kMapTypeTexture || type > ObjectProjectorAttributes::kMapTypePixelMap)
        return check.Return(0);
    const uint8_t mapType = static_cast<uint8_t>(type);
    Resource* map = GetNamedResource(state, 2, ObjectProjectorAttributes::GetMapResourceType(mapType));
    if (!map)
        return check.Return(0);
    switch (mapType)
    {
    case ObjectProjectorAttributes::kMapTypeTexture: projector->SetTextureMap(map); break;
    case ObjectProjectorAttributes::kMapTypeTextureClip: projector->SetTextureClipMap(map); break;
    case ObjectProjectorAttributes::kMapTypeRenderMap: projector->SetRenderMap(map); break;
    case ObjectProjectorAttributes::kMapTypeMovie: projector->SetMovieMap(map); break;
    default: projector->SetPixelMap(map); break;
    }
    map->Release();
    return check.Return(0);
}

// projector.playMapMovie ( hObject ): only a movie map plays.
int PlayMapMovie(lua_State* state)
{
    LuaStackCheck check(state);
    if (MOVMovie* movie = MapMovie(state))
        movie->Play();
    return check.Return(0);
}

// projector.pauseMapMovie ( hObject )
int PauseMapMovie(lua_State* state)
{
    LuaStackCheck check(state);
    if (MOVMovie* movie = MapMovie(state))
        movie->Pause();
    return check.Return(0);
}

// projector.stopMapMovie ( hObject ): paused and rewound.
int StopMapMovie(lua_State* state)
{
    LuaStackCheck check(state);
    if (MOVMovie* movie = MapMovie(state))
        movie->Stop();
    return check.Return(0);
}

} // namespace ProjectorPackage

#include "Generated/AIScriptAPI_ProjectorTable.inc"

} // namespace EngineCore
} // namespace Orrery
