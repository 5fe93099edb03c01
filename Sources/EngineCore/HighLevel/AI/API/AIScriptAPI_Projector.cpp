/*
 * Lets Lua scripts read and change a projector object's colour, opacity, field of view, clip
 * distances, clip mask and projected map, and play, pause or stop a movie map. Each binding
 * resolves its first argument to the projector's attributes, reads the other arguments by slot,
 * and mostly hands over to a ProjectorAPI function that accepts a null projector; the two clip
 * distance setters call the attributes themselves. State lives in the attributes, with colour and
 * opacity packed into one value, so changing either must carry the other over.
 */
#include "AIScriptAPI_Projector.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace ProjectorAPI {

namespace {
// The clip mask holds bits 0 to 15.
const uint32_t kClipMaskBits = 16;
} // namespace

// A channel is trunc(c x 255) saturated to 0..255, so 2 and 200 both give 255.
void SetColor(ObjectProjectorAttributes* projector, float red, float green, float blue)
{
    // The setter replaces the whole packed colour, so the current alpha is read back and packed in
    // again; without it a colour change would also change the opacity.
    if (projector)
        projector->SetColor(MakeGFXColor(UnitToByte(red), UnitToByte(green), UnitToByte(blue),
                                         GFXColorAlpha(projector->GetColor())));
}

uint32_t GetColor(const ObjectProjectorAttributes* projector) { return projector ? projector->GetColor() : 0; }

void SetOpacity(ObjectProjectorAttributes* projector, float opacity)
{
    // Alpha is the low byte of the packed colour, and the mask keeps the three bytes above it.
    // With 0x336699FF and an opacity of 0.5, 0.5 x 255 truncates to 127 (0x7F), giving 0x3366997F.
    if (projector)
        projector->SetColor((projector->GetColor() & 0xFFFFFF00u) | UnitToByte(opacity));
}

float GetOpacity(const ObjectProjectorAttributes* projector)
{
    // The value comes from a stored byte, so it can differ slightly from the one set: 0.5 and
    // 0.499 are both kept as 127 and read back alike.
    return projector ? ByteToUnit(GFXColorAlpha(projector->GetColor())) : 0.0f;
}

void SetFieldOfView(ObjectProjectorAttributes* projector, float degrees)
{
    // The attributes hold radians while scripts use degrees, so 90 is stored as about 1.5708. No
    // range is enforced here.
    if (projector)
        projector->SetFieldOfView(degrees * kDegreesToRadians);
}

float GetFieldOfView(const ObjectProjectorAttributes* projector)
{
    return projector ? projector->GetFieldOfView() * kRadiansToDegrees : 0.0f;
}

float GetMinClipDistance(const ObjectProjectorAttributes* projector)
{
    return projector ? projector->GetMinClipDistance() : 0.0f;
}

float GetMaxClipDistance(const ObjectProjectorAttributes* projector)
{
    return projector ? projector->GetMaxClipDistance() : 0.0f;
}

void SetMap(ObjectProjectorAttributes* projector, const String& name, int32_t kind)
{
    if (!projector)
        return;
    // Tested before the kind, so that a script can clear the map with a kind such as 0 that would
    // be refused below.
    if (name.GetCharCount() == 0)
    {
        projector->ClearMap();
        return;
    }
    // The check must come before the narrowing to a byte: 257 would become 1 and pass for a valid
    // kind.
    if (kind < ObjectProjectorAttributes::kMapTypeTexture || kind > ObjectProjectorAttributes::kMapTypePixelMap)
        return;
    const uint8_t mapType = static_cast<uint8_t>(kind);
    // Without a running instance the name is built with a null model.
    const AIInstance* running = GetRunningInstance();
    // The kind also picks the resource type asked for, so the setter chosen below matches what was
    // looked up.
    Resource* map = GetResourceByName(AIScriptAPIBuildFullResourceName(name, running ? running->GetModel() : nullptr),
                                      ObjectProjectorAttributes::GetMapResourceType(mapType));
    if (!map)
        return;
    switch (mapType)
    {
    case ObjectProjectorAttributes::kMapTypeTexture: projector->SetTextureMap(map); break;
    case ObjectProjectorAttributes::kMapTypeTextureClip: projector->SetTextureClipMap(map); break;
    case ObjectProjectorAttributes::kMapTypeRenderMap: projector->SetRenderMap(map); break;
    case ObjectProjectorAttributes::kMapTypeMovie: projector->SetMovieMap(map); break;
    // After the range check only the pixel map kind is left for this case.
    default: projector->SetPixelMap(map); break;
    }
    // Gives back the reference obtained by the lookup, once the setter has run. Any new return
    // between the two must release it as well.
    map->Release();
}

MOVMovie* GetMapMovie(const ObjectProjectorAttributes* projector)
{
    // The kind test is what makes the downcast valid, since other kinds hold other resource types.
    // Callers use the pointer at once and do not release it.
    return projector && projector->GetMapType() == ObjectProjectorAttributes::kMapTypeMovie
               ? static_cast<MOVMovie*>(projector->GetMap())
               : nullptr;
}

void SetClipMaskBit(ObjectProjectorAttributes* projector, uint32_t bit, bool on)
{
    // Bounding the bit first also keeps the shift defined, as shifting a 32-bit value by 32 or
    // more is not.
    if (!projector || bit >= kClipMaskBits)
        return;
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    const uint16_t bits = projector->GetClipMask();
    // Only the named bit changes: from 0x0005, bit 1 on gives 0x0007 and bit 2 off gives 0x0001.
    // The casts bring the result back from int to 16 bits.
    projector->SetClipMask(on ? static_cast<uint16_t>(bits | mask) : static_cast<uint16_t>(bits & ~mask));
}

bool GetClipMaskBit(const ObjectProjectorAttributes* projector, uint32_t bit)
{
    // The bound is tested before the shift, so a number past 15 reads as false.
    return projector && bit < kClipMaskBits && (projector->GetClipMask() & (1u << bit)) != 0;
}

} // namespace ProjectorAPI

// Named, not anonymous: unity builds put packages into one file.
namespace ProjectorPackage {

// Bindings pass the result on without reporting a failed handle: a null here makes setters do
// nothing and getters push their defaults.
ObjectProjectorAttributes* ResolveProjector(lua_State* state)
{
    return ResolveAttributes<ObjectProjectorAttributes>(state, 1, Object::kTypeProjector);
}

// projector.setColor ( hObject, nRed, nGreen, nBlue )
int SetColor(lua_State* state)
{
    LuaStackCheck check(state);
    ProjectorAPI::SetColor(ResolveProjector(state), ReadNumber(state, 2), ReadNumber(state, 3), ReadNumber(state, 4));
    return check.Return(0);
}

// projector.getColor ( hObject )
int GetColor(lua_State* state)
{
    LuaStackCheck check(state);
    // The result count is the one PushUnitColor returns, so it follows what was really pushed.
    return check.Return(PushUnitColor(state, ProjectorAPI::GetColor(ResolveProjector(state)), false));
}

// projector.setOpacity ( hObject, nOpacity )
int SetOpacity(lua_State* state)
{
    LuaStackCheck check(state);
    ProjectorAPI::SetOpacity(ResolveProjector(state), ReadNumber(state, 2));
    return check.Return(0);
}

// projector.getOpacity ( hObject )
int GetOpacity(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, ProjectorAPI::GetOpacity(ResolveProjector(state)));
    return check.Return(1);
}

// projector.setFieldOfView ( hObject, nAngle )
int SetFieldOfView(lua_State* state)
{
    LuaStackCheck check(state);
    ProjectorAPI::SetFieldOfView(ResolveProjector(state), ReadNumber(state, 2));
    return check.Return(0);
}

// projector.getFieldOfView ( hObject )
int GetFieldOfView(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, ProjectorAPI::GetFieldOfView(ResolveProjector(state)));
    return check.Return(1);
}

// projector.setMinClipDistance ( hObject, nDistance )
int SetMinClipDistance(lua_State* state)
{
    LuaStackCheck check(state);
    // This setter has no ProjectorAPI counterpart, so the null test has to stand here. The
    // distance is not compared with the maximum.
    if (ObjectProjectorAttributes* projector = ResolveProjector(state))
        projector->SetMinClipDistance(ReadNumber(state, 2));
    return check.Return(0);
}

// projector.getMinClipDistance ( hObject )
int GetMinClipDistance(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, ProjectorAPI::GetMinClipDistance(ResolveProjector(state)));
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
    PushNumber(state, ProjectorAPI::GetMaxClipDistance(ResolveProjector(state)));
    return check.Return(1);
}

// projector.setClipMaskBit ( hObject, nBit, bValue )
int SetClipMaskBit(lua_State* state)
{
    LuaStackCheck check(state);
    ProjectorAPI::SetClipMaskBit(ResolveProjector(state), ReadIndex(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// projector.getClipMaskBit ( hObject, nBit )
int GetClipMaskBit(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, ProjectorAPI::GetClipMaskBit(ResolveProjector(state), ReadIndex(state, 2)));
    return check.Return(1);
}

// projector.setMap ( hObject, sMapName, kMapType )
int SetMap(lua_State* state)
{
    LuaStackCheck check(state);
    ProjectorAPI::SetMap(ResolveProjector(state), ReadString(state, 2), ReadInteger(state, 3));
    return check.Return(0);
}

// projector.playMapMovie ( hObject ): only a movie map plays.
int PlayMapMovie(lua_State* state)
{
    LuaStackCheck check(state);
    // Null covers both a failed handle and a map that is no movie, so either way the call ends
    // quietly with no result.
    if (MOVMovie* movie = ProjectorAPI::GetMapMovie(ResolveProjector(state)))
        movie->Play();
    return check.Return(0);
}

// projector.pauseMapMovie ( hObject )
int PauseMapMovie(lua_State* state)
{
    LuaStackCheck check(state);
    if (MOVMovie* movie = ProjectorAPI::GetMapMovie(ResolveProjector(state)))
        movie->Pause();
    return check.Return(0);
}

// projector.stopMapMovie ( hObject ): paused and rewound.
int StopMapMovie(lua_State* state)
{
    LuaStackCheck check(state);
    if (MOVMovie* movie = ProjectorAPI::GetMapMovie(ResolveProjector(state)))
        movie->Stop();
    return check.Return(0);
}

} // namespace ProjectorPackage

#include "Generated/AIScriptAPI_ProjectorTable.inc"

} // namespace EngineCore
} // namespace Orrery
